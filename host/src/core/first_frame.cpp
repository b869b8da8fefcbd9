/*
 * Turns the theme's CSS token texts into numbers and colours, then computes where the first
 * frame's boxes go and which of them a point hits. The small parsers build on each other: a shadow
 * is read as lengths and a colour, and both of those rest on one strict number reader. They refuse
 * text they do not fully understand instead of guessing, and the theme reader reports the first
 * refusal. Layout is plain arithmetic on the finished theme and the window size, and hit testing
 * uses the rounded boxes that layout stored.
 */
#include "core/first_frame.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/theme_tokens.hpp"

namespace corvane {

namespace {

constexpr double kRootFontSize = 16;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Succeeds only when the whole trimmed text is one number. The sign is taken off by hand: "-.5"
// becomes "0.5" for from_chars and is negated afterwards, while a second minus, as in "--5", is
// refused. `out` may be changed even on failure, so callers must look at the result first.
bool parse_number(std::string_view text, double& out) {
  text = trim(text);
  if (text.empty()) return false;
  // from_chars takes neither a leading "+" nor ".5"; CSS writes both.
  const bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  std::string spelled = text.starts_with('.') ? "0" : "";
  spelled.append(text);
  const char* end = spelled.data() + spelled.size();
  auto [rest, code] = std::from_chars(spelled.data(), end, out);
  if (negative) out = -out;
  return !spelled.empty() && spelled.front() != '-' && code == std::errc() && rest == end;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Gives views into `text`, which must outlive them. Empty parts are kept, so "a,,b" gives three
// parts and an empty text gives one; the loop runs one step past the end to push the last part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return parts;
}

error not_a(std::string_view what, std::string_view text) {
  return fail("not " + std::string(what) + ": \"" + std::string(text) + "\"");
}

}  // namespace

result<css_color> parse_css_color(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '#') {
    std::string_view digits = text.substr(1);
    std::vector<int> values;
    for (char c : digits) {
      int d = hex_digit(c);
      if (d < 0) return not_a("a colour", text);
      values.push_back(d);
    }
    auto channel = [&](size_t i) { return (values[2 * i] * 16 + values[2 * i + 1]) / 255.0; };
    // A short digit stands for itself doubled, and d * 17 / 255 equals d / 15: "#0f8" gives 0, 1
    // and 0.533, the same as "#00ff88".
    if (values.size() == 3) return css_color{values[0] / 15.0, values[1] / 15.0, values[2] / 15.0, 1};
    if (values.size() == 6) return css_color{channel(0), channel(1), channel(2), 1};
    if (values.size() == 8) return css_color{channel(0), channel(1), channel(2), channel(3)};
    return not_a("a colour", text);
  }
  for (std::string_view name : {"rgba(", "rgb("}) {
    if (!text.starts_with(name) || !text.ends_with(")")) continue;
    auto parts = split(text.substr(name.size(), text.size() - name.size() - 1), ',');
    if (parts.size() != 3 && parts.size() != 4) return not_a("a colour", text);
    // Alpha starts at 1 for the three-part form. It is already a fraction, so unlike the colour
    // channels it is not divided by 255.
    double channels[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < parts.size(); ++i) {
      if (!parse_number(parts[i], channels[i])) return not_a("a colour", text);
    }
    return css_color{channels[0] / 255, channels[1] / 255, channels[2] / 255, channels[3]};
  }
  return not_a("a colour", text);
}

result<double> parse_css_length(std::string_view text, double em) {
  text = trim(text);
  double value = 0;
  // The number before the unit must parse in full, so "0.94rem" gives 0.94 * 16 = 15.04, and its
  // "em" ending cannot match because "0.94r" is no number.
  for (auto [unit, scale] : {std::pair<std::string_view, double>{"rem", kRootFontSize}, {"px", 1.0}, {"em", em}}) {
    if (text.ends_with(unit) && parse_number(text.substr(0, text.size() - unit.size()), value)) return value * scale;
  }
  // Zero is the one length CSS lets stand without a unit; a bare "12" is refused.
  if (parse_number(text, value) && value == 0) return 0.0;
  return not_a("a length", text);
}

result<css_shadow> parse_css_shadow(std::string_view text) {
  text = trim(text);
  // Three lengths, then the colour (which may hold spaces).
  css_shadow shadow;
  double* lengths[] = {&shadow.x, &shadow.y, &shadow.blur};
  std::string_view rest = text;
  // Each round cuts one length off the front. "0 18px 40px rgba(0, 0, 0, 0.35)" gives 0, 18 and 40
  // and leaves the colour whole. A fourth length would be left in front of the colour and make it
  // fail to parse.
  for (double* length : lengths) {
    size_t space = rest.find(' ');
    if (space == std::string_view::npos) return not_a("a shadow", text);
    auto value = parse_css_length(rest.substr(0, space));
    if (!value) return not_a("a shadow", text);
    *length = *value;
    rest = trim(rest.substr(space + 1));
  }
  auto color = parse_css_color(rest);
  if (!color) return not_a("a shadow", text);
  shadow.color = *color;
  return shadow;
}

std::string font_family_list(std::string_view text) {
  std::string list;
  for (std::string_view name : split(text, ',')) {
    // The size check keeps a lone quote mark from counting as both the opening and the closing
    // one.
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
      name = name.substr(1, name.size() - 2);
    }
    if (name.empty()) continue;
    if (!list.empty()) list += ",";
    list += name;
  }
  return list;
}

result<first_frame_theme> page_first_frame_theme() {
  namespace t = theme_tokens;
  first_frame_theme theme;
  // Doubles as the error flag: empty means no token has failed so far. The readers below go on
  // after a failure but keep the first text, and a theme with a failed token is never returned.
  std::string failure;
  auto color = [&](std::string_view token, css_color& out) {
    if (auto parsed = parse_css_color(token)) {
      out = *parsed;
    } else if (failure.empty()) {
      failure = parsed.error();
    }
  };
  auto length = [&](std::string_view token, double& out, double em = kRootFontSize) {
    if (auto parsed = parse_css_length(token, em)) {
      out = *parsed;
    } else if (failure.empty()) {
      failure = parsed.error();
    }
  };
  auto shadow = [&](std::string_view token, css_shadow& out) {
    if (auto parsed = parse_css_shadow(token)) {
      out = *parsed;
    } else if (failure.empty()) {
      failure = parsed.error();
    }
  };
  color(t::bg, theme.bg);
  color(t::page_top, theme.page_top);
  color(t::page_bottom, theme.page_bottom);
  color(t::border, theme.border);
  color(t::text, theme.text);
  color(t::muted, theme.muted);
  color(t::muted_strong, theme.muted_strong);
  color(t::accent, theme.accent);
  color(t::accent_strong, theme.accent_strong);
  shadow(t::shadow_md, theme.shadow_md);
  shadow(t::shadow_lg, theme.shadow_lg);
  length(t::radius_sm, theme.radius_sm);
  length(t::radius_xl, theme.radius_xl);
  theme.font_family = font_family_list(t::font_sans);
  length(t::titlebar_height, theme.titlebar_height);
  color(t::titlebar_from, theme.titlebar_from);
  color(t::titlebar_to, theme.titlebar_to);
  color(t::titlebar_glow, theme.titlebar_glow);
  length(t::titlebar_pad_start, theme.titlebar_pad_start);
  length(t::titlebar_pad_end, theme.titlebar_pad_end);
  length(t::titlebar_brand_gap, theme.titlebar_brand_gap);
  length(t::titlebar_dot_size, theme.dot_size);
  length(t::titlebar_dot_halo, theme.dot_halo);
  color(t::titlebar_dot_halo_color, theme.dot_halo_color);
  length(t::titlebar_copy_gap, theme.copy_gap);
  length(t::titlebar_name_size, theme.name_size);
  // An em here is the name's own font size, so name_size must be read before this line; at 15 px,
  // "0.05em" gives 0.75.
  length(t::titlebar_name_spacing, theme.name_spacing, theme.name_size);
  length(t::titlebar_tagline_size, theme.tagline_size);
  length(t::window_control_width, theme.control_width);
  length(t::window_control_height, theme.control_height);
  length(t::window_control_gap, theme.control_gap);
  color(t::window_control_bg, theme.control_bg);
  color(t::card_from, theme.card_from);
  color(t::card_to, theme.card_to);
  length(t::loading_card_width, theme.card_width);
  length(t::loading_card_height, theme.card_height);
  length(t::loading_text_size, theme.loading_text_size);
  if (!failure.empty()) return fail("the page theme's token is " + failure);
  return theme;
}

frame_part first_frame_layout::part_at(double x, double y) const {
  // Same order as `controls`, since the index is shared. The buttons are tested before the title
  // bar because they lie within it; otherwise a press on one would count as a drag.
  static constexpr frame_part kButtons[] = {frame_part::minimize, frame_part::maximize, frame_part::close};
  for (size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].contains(x, y)) return kButtons[i];
  }
  return titlebar.contains(x, y) ? frame_part::drag : frame_part::none;
}

first_frame_layout lay_out_first_frame(const first_frame_theme& theme, int width, int height) {
  // Boxes are drawn at whole pixels: an edge at a fraction rounds to the nearest one.
  auto snapped = [](double x, double y, double w, double h) {
    // Rounds the edges, not the size, so boxes that share an edge still meet. With x = 10.4 and w
    // = 20.3 the edges are 10 and 31, giving a width of 21, where rounding the width alone would
    // give 20.
    double left = std::round(x), top = std::round(y);
    return frame_rect{left, top, std::round(x + w) - left, std::round(y + h) - top};
  };
  first_frame_layout layout;
  const double bar = theme.titlebar_height;
  layout.titlebar = {0, 0, static_cast<double>(width), bar};
  // The title bar's items are centred in its height above the bottom border.
  const double middle = (bar - 1) / 2;
  layout.titlebar_middle = middle;
  layout.dot = snapped(theme.titlebar_pad_start, middle - theme.dot_size / 2, theme.dot_size, theme.dot_size);
  layout.copy_x = theme.titlebar_pad_start + theme.dot_size + theme.titlebar_brand_gap;
  double right = width - theme.titlebar_pad_end;
  // Places the buttons from the right edge inwards, so close comes first and minimize last. With a
  // width of 1000, end padding 12, buttons 40 wide and gaps of 4, their left edges are 948, 904
  // and 860.
  for (size_t i = layout.controls.size(); i-- > 0;) {
    double left = right - theme.control_width;
    layout.control_boxes[i] = {left, middle - theme.control_height / 2, theme.control_width, theme.control_height};
    const frame_rect& box = layout.control_boxes[i];
    layout.controls[i] = snapped(box.x, box.y, box.width, box.height);
    right = left - theme.control_gap;
  }
  // The card is centred in the space below the title bar, never above it.
  const double card_width = std::min(theme.card_width, static_cast<double>(width));
  // With a 48 px bar and a 120 px card, a 600 px window puts the top at 48 + 432 / 2 = 264. In a
  // 100 px window the sum gives 14, so the bar's lower edge, 48, is used and the card runs past
  // the bottom.
  const double card_top = std::max(bar, bar + (height - bar - theme.card_height) / 2);
  layout.card = snapped((width - card_width) / 2, card_top, card_width, theme.card_height);
  return layout;
}

}  // namespace corvane
