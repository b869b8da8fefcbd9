#pragma once
// The window's first frame: what the page's first frame shows (the title bar with the window
// buttons over the page's background, and the "Loading your desktop session…" card), drawn by
// the host until the page has painted. Its values come from the page theme's tokens; this part
// reads them and places the boxes the way the page's stylesheet lays them out. No GTK here.
#include <array>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace corvane {

// Components from 0 to 1, not premultiplied.
struct css_color {
  double r = 0, g = 0, b = 0, a = 1;
};

struct css_shadow {
  double x = 0, y = 0, blur = 0;
  css_color color;
};

// "#rgb", "#rrggbb", "#rrggbbaa", "rgb(r, g, b)" and "rgba(r, g, b, a)".
result<css_color> parse_css_color(std::string_view text);
// "12px", "0.94rem" (a rem is 16 px, the webview's default font size) and "0.05em" of `em` px.
result<double> parse_css_length(std::string_view text, double em = 16);
// One outer shadow: "X Y BLUR COLOR".
result<css_shadow> parse_css_shadow(std::string_view text);
// A CSS font-family list as a Pango family list: quotes dropped, the names in the same order.
std::string font_family_list(std::string_view text);

struct first_frame_theme {
  css_color bg, page_top, page_bottom;
  css_color border, text, muted, muted_strong, accent, accent_strong;
  css_shadow shadow_md, shadow_lg;
  double radius_sm = 0, radius_xl = 0;
  std::string font_family;
  double titlebar_height = 0;
  css_color titlebar_from, titlebar_to, titlebar_glow;
  double titlebar_pad_start = 0, titlebar_pad_end = 0, titlebar_brand_gap = 0;
  double dot_size = 0, dot_halo = 0;
  css_color dot_halo_color;
  double copy_gap = 0, name_size = 0, name_spacing = 0, tagline_size = 0;
  double control_width = 0, control_height = 0, control_gap = 0;
  css_color control_bg;
  css_color card_from, card_to;
  double card_width = 0, card_height = 0, loading_text_size = 0;
};

// The theme as the page's stylesheet declares it (compiled in from its tokens).
result<first_frame_theme> page_first_frame_theme();

// The page's own texts in its first frame.
inline constexpr std::string_view kTitlebarName = "Corvane Control Center";
inline constexpr std::string_view kTitlebarTagline = "Desktop workspace";
inline constexpr std::string_view kLoadingText = "Loading your desktop session…";
// The window buttons, left to right, as the page's title bar shows them while not maximized.
inline constexpr std::array<std::string_view, 3> kControlGlyphs = {"—", "□", "×"};

struct frame_rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

enum class frame_part { none, drag, minimize, maximize, close };

// The boxes of the first frame in a window of `width` × `height`, at whole pixels where the
// page's boxes are drawn at whole pixels.
struct first_frame_layout {
  frame_rect titlebar;  // with its bottom border, the last row
  frame_rect dot;
  double copy_x = 0;             // where the title bar's two lines start
  double titlebar_middle = 0;    // the vertical centre of the title bar's items
  std::array<frame_rect, 3> controls;  // minimize, maximize, close
  // Where the buttons are laid out, before their edges round to whole pixels: their glyphs are
  // centred in these.
  std::array<frame_rect, 3> control_boxes;
  frame_rect card;

  // What a press at (x, y) reaches: a window button, the title bar's drag region, or nothing.
  frame_part part_at(double x, double y) const;
};

first_frame_layout lay_out_first_frame(const first_frame_theme& theme, int width, int height);

}  // namespace corvane
