/*
 * Paints a native picture of the page's opening screen over the web view until the page has
 * painted itself. listen injects a script that reports the page's first painted frame, wrap lays
 * the drawing area over the view, and prepare may render the picture ahead on a thread. The cover
 * goes away on that report, on a failed load, or by a timer after a load that finished without a
 * report. While it is up, it handles window moves, edge resizes and the window buttons itself,
 * finding them with the same layout function that the painting uses.
 */
#include "platform/first_frame_gtk.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/app_config.hpp"
#include "core/resize_edge.hpp"
#include "platform/bridge_script.hpp"
#include "platform/build_flags.hpp"

namespace corvane {

namespace {

// The page's document has been parsed and its deferred scripts have run (the page root renders
// then); the frame after that is its first. A task queued from the frame's animation callback
// runs once that frame is painted and on its way to this process, ahead of this message.
constexpr const char kPaintedScript[] = R"js((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.corvaneFirstFrame) return;
  const painted = () => requestAnimationFrame(() => setTimeout(() => handlers.corvaneFirstFrame.postMessage("")));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", painted, { once: true });
  else painted();
})();)js";

// A page that loaded but never said so (not the program's own page, say) is not hidden for long.
constexpr guint kFallbackAfterLoadMs = 3000;

// Test builds: the desktop tests keep the first frame to press its buttons, and time when the
// page took over.
bool keep_for_tests() {
  // Only the variable's presence counts, not its value; outside test builds the environment is not
  // read at all.
  if constexpr (kTestBuild) return std::getenv("CORVANE_TEST_KEEP_FIRST_FRAME") != nullptr;
  return false;
}

void trace_page_took_over() {
  if constexpr (kTestBuild) {
    if (!std::getenv("CORVANE_TRACE_READY")) return;
    // Wall clock time, so that another process can set the figure against its own clock.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    std::fprintf(stderr, "corvane-page-painted %lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
  }
}

void set_source(cairo_t* cr, const css_color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void add_stop(cairo_pattern_t* pattern, double offset, const css_color& c) {
  cairo_pattern_add_color_stop_rgba(pattern, offset, c.r, c.g, c.b, c.a);
}

// The radius is held to half the shorter side, or the corner arcs would overlap: a 100 by 20 box
// with radius 16 gets 10. The path starts a new subpath and adds to what is already there, which
// draw_shadow uses to cut the box out of a larger rectangle.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

// Three box blurs approximate the Gaussian a CSS shadow's blur stands for (its deviation is half
// the blur radius), as browsers do.
void blur(std::vector<float>& data, int width, int height, double sigma) {
  // The box width is forced odd so that it has a centre pixel and the blur does not shift the
  // picture. A sigma of 4 gives 7.52 + 0.5, floored to 8, then 9 after the lowest bit is set, so
  // half is 4. A sigma of 0 gives 1, which would change nothing, hence the early return below.
  int size = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * G_PI) / 4 + 0.5)) | 1;
  if (size < 3) return;
  int half = size / 2;
  std::vector<float> line(static_cast<size_t>(std::max(width, height)));
  // Blurs `count` lines of `length` values, each three times over; `at` maps line and position to
  // a pixel, so the same code serves rows and columns.
  auto pass = [&](int count, int length, auto at) {
    for (int n = 0; n < count; ++n) {
      for (int round = 0; round < 3; ++round) {
        float sum = 0;
        // The sum for the window centred on position 0. Positions outside the line count as zero,
        // so the shadow fades out at the mask's edge.
        for (int i = -half; i <= half; ++i) sum += (i >= 0 && i < length) ? at(n, i) : 0;
        for (int i = 0; i < length; ++i) {
          // Results go to a separate line because the old values are still needed when they leave
          // the window.
          line[static_cast<size_t>(i)] = sum / static_cast<float>(size);
          // Sliding the window costs one subtraction and one addition, whatever its width. With
          // half at 4, position 10 covers 6 to 14; the step to 11 drops 6 and takes in 15.
          int out = i - half, in = i + half + 1;
          if (out >= 0) sum -= at(n, out);
          if (in < length) sum += at(n, in);
        }
        for (int i = 0; i < length; ++i) at(n, i) = line[static_cast<size_t>(i)];
      }
    }
  };
  pass(height, width, [&](int y, int x) -> float& { return data[static_cast<size_t>(y * width + x)]; });
  pass(width, height, [&](int x, int y) -> float& { return data[static_cast<size_t>(y * width + x)]; });
}

// An outer shadow of the rounded box: drawn outside the box only, as CSS draws it.
void draw_shadow(cairo_t* cr, const frame_rect& box, double radius, const css_shadow& shadow, int width,
                 int height) {
  const double sigma = shadow.blur / 2;
  // Room around the box for the blur to spread: a blur of 20 gives sigma 10 and an extent of 30,
  // while the three boxes of width 19 reach 27 pixels. The mask is also cut to the picture, so
  // nothing outside it is computed.
  const int extent = static_cast<int>(std::ceil(sigma * 3));
  const int left = std::max(0, static_cast<int>(std::floor(box.x + shadow.x)) - extent);
  const int top = std::max(0, static_cast<int>(std::floor(box.y + shadow.y)) - extent);
  const int right = std::min(width, static_cast<int>(std::ceil(box.x + shadow.x + box.width)) + extent);
  const int bottom = std::min(height, static_cast<int>(std::ceil(box.y + shadow.y + box.height)) + extent);
  if (right <= left || bottom <= top) return;
  const int w = right - left, h = bottom - top;

  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  {
    cairo_t* m = cairo_create(mask);
    rounded_rect(m, box.x + shadow.x - left, box.y + shadow.y - top, box.width, box.height, radius);
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    cairo_fill(m);
    cairo_destroy(m);
  }
  // Cairo must finish its drawing before the bytes are read directly, and must be told afterwards,
  // with mark_dirty, that they have changed.
  cairo_surface_flush(mask);
  unsigned char* pixels = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  std::vector<float> data(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    // Rows in the surface are `stride` bytes apart, which can be more than w; the float copy is
    // packed without gaps.
    for (int x = 0; x < w; ++x) data[static_cast<size_t>(y * w + x)] = pixels[y * stride + x];
  }
  blur(data, w, h, sigma);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      pixels[y * stride + x] = static_cast<unsigned char>(std::clamp(data[static_cast<size_t>(y * w + x)], 0.f, 255.f));
    }
  }
  cairo_surface_mark_dirty(mask);

  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  // With the even-odd rule, the whole picture plus the box inside it leaves just the area outside
  // the box. Without this clip the shadow would show through a translucent fill. The restore below
  // undoes both the clip and the fill rule.
  rounded_rect(cr, box.x, box.y, box.width, box.height, radius);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  set_source(cr, shadow.color);
  // The mask holds only coverage; the colour and its own alpha come from the source set before.
  cairo_mask_surface(cr, mask, left, top);
  cairo_restore(cr);
  cairo_surface_destroy(mask);
}

// One line of text as the page sets it: `size` px of the theme's family (rounded), its line box
// as high as the font's rounded ascent and descent.
struct text_line {
  g_object_ptr<PangoLayout> layout;
  double width = 0, ascent = 0, height = 0;
};

text_line set_text(cairo_t* cr, const first_frame_theme& theme, std::string_view text, double size, bool bold,
                   double spacing = 0) {
  text_line line;
  line.layout.reset(pango_cairo_create_layout(cr));
  // The web view lays text out with unhinted advances: so do we, or a line comes out wider.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango_layout_get_context(line.layout.get()), options);
  cairo_font_options_destroy(options);
  // Glyphs at fractions of a pixel, where the page's layout puts them.
  pango_context_set_round_glyph_positions(pango_layout_get_context(line.layout.get()), FALSE);
  // The layout was created before its context's options were changed, and has to be told to drop
  // what it derived from the old ones.
  pango_layout_context_changed(line.layout.get());
  PangoFontDescription* font = pango_font_description_from_string("");
  pango_font_description_set_family(font, theme.font_family.c_str());
  // The web view sets type at whole pixel sizes (a 16.32 px line is set at 16 px).
  pango_font_description_set_absolute_size(font, std::round(size) * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(line.layout.get(), font);
  if (spacing > 0) {
    PangoAttrList* attributes = pango_attr_list_new();
    // Pango counts in units of 1/1024 pixel, so a spacing of 0.5 px becomes 512. The list takes
    // over the attribute and the layout keeps its own reference to the list, so only the list is
    // released here.
    pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(static_cast<int>(spacing * PANGO_SCALE)));
    pango_layout_set_attributes(line.layout.get(), attributes);
    pango_attr_list_unref(attributes);
  }
  pango_layout_set_text(line.layout.get(), text.data(), static_cast<int>(text.size()));
  PangoContext* context = pango_layout_get_context(line.layout.get());
  PangoFontMetrics* metrics = pango_context_get_metrics(context, font, nullptr);
  // Ascent and descent are rounded one by one, not as a sum: 14.6 and 3.7 give 15 + 4 = 19, where
  // rounding 18.3 would give 18.
  line.ascent = std::round(pango_font_metrics_get_ascent(metrics) / static_cast<double>(PANGO_SCALE));
  line.height = line.ascent + std::round(pango_font_metrics_get_descent(metrics) / static_cast<double>(PANGO_SCALE));
  pango_font_metrics_unref(metrics);
  pango_font_description_free(font);
  PangoRectangle logical;
  // The logical extents hold the advances, not just the ink, so centring does not depend on the
  // shapes of the outer glyphs.
  pango_layout_get_extents(line.layout.get(), nullptr, &logical);
  line.width = logical.width / static_cast<double>(PANGO_SCALE);
  return line;
}

// The line's box starts at `top`; its baseline falls on a whole pixel.
void show_text(cairo_t* cr, const text_line& line, double x, double top, const css_color& color) {
  // Pango draws from the layout's top, so its unrounded baseline is taken off again. With top
  // 10.3, ascent 15 and a layout baseline of 14.6, the layout starts at 25 - 14.6 = 10.4 and the
  // baseline falls on 25.
  const double baseline = pango_layout_get_baseline(line.layout.get()) / static_cast<double>(PANGO_SCALE);
  set_source(cr, color);
  cairo_move_to(cr, x, std::round(top + line.ascent) - baseline);
  pango_cairo_show_layout(cr, line.layout.get());
}

}  // namespace

first_frame::first_frame(first_frame_theme theme, actions on) : m_theme(std::move(theme)), m_on(std::move(on)) {
  GtkWidget* area = gtk_drawing_area_new();
  // A new widget's reference is floating; sinking it makes it owned here, so that the area does
  // not depend on the overlay that is to hold it.
  g_object_ref_sink(area);
  m_area.reset(area);
  // A drawing area gets no button events unless it asks for them.
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(area, "draw", G_CALLBACK(on_draw), this);
  g_signal_connect(area, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(area, "button-release-event", G_CALLBACK(on_button_release), this);
}

first_frame::~first_frame() {
  // The thread reads the theme and writes a member, so it must end before anything else is torn
  // down. Joining also hands its surface to m_picture, which is why drop_picture comes after.
  take_prepared();
  stop_fallback();
  drop_picture();
  g_signal_handlers_disconnect_by_data(m_area.get(), this);
  if (m_content) g_signal_handlers_disconnect_by_data(m_content.get(), this);
  if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
}

// m_view holds no reference; clearing it keeps the destructor from disconnecting handlers on a
// view that is gone.
void first_frame::on_view_destroyed(GtkWidget*, gpointer self) { static_cast<first_frame*>(self)->m_view = nullptr; }

void first_frame::listen(WebKitUserContentManager* content) {
  m_content = g_object_share(content);
  // The message comes from the bridge's own world, so no page script sees or fakes it.
  webkit_user_content_manager_register_script_message_handler_in_world(content, "corvaneFirstFrame", kBridgeWorld);
  g_signal_connect(content, "script-message-received::corvaneFirstFrame", G_CALLBACK(on_painted), this);
  std::string page_pattern = std::string(app_config::page_origin) + "/*";
  std::string dev_pattern = std::string(app_config::dev_page_origin) + "*";
  // The list ends at the first null, so outside a development build only the page origin's pattern
  // is in it.
  const gchar* allow[] = {page_pattern.c_str(), kDevBuild ? dev_pattern.c_str() : nullptr, nullptr};
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new_for_world(kPaintedScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

// The view sits under the area and loads as usual while covered. The overlay is returned with a
// floating reference, for the container it is put in to take.
GtkWidget* first_frame::wrap(WebKitWebView* view) {
  m_view = view;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), this);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), m_area.get());
  return overlay;
}

void first_frame::show() {
  // A timer left from an earlier load would otherwise hide the frame too soon.
  stop_fallback();
  m_pressed.reset();
  gtk_widget_show(m_area.get());
}

void first_frame::hide() {
  stop_fallback();
  m_pressed.reset();
  gtk_widget_hide(m_area.get());
  drop_picture();
  // The window's picture of the first frame would be tiled into whatever a resize uncovers.
  GtkWidget* top = gtk_widget_get_toplevel(m_area.get());
  // The topmost ancestor is not a window while the area is in no window yet, and an unrealized one
  // has no GdkWindow; in both cases there is no background to set.
  if (GdkWindow* window = gtk_widget_is_toplevel(top) ? gtk_widget_get_window(top) : nullptr) {
    GdkRGBA color{m_theme.bg.r, m_theme.bg.g, m_theme.bg.b, 1};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(window, &color);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

void first_frame::drop_picture() {
  if (m_picture) cairo_surface_destroy(m_picture);
  m_picture = nullptr;
}

// Zero stands for no timer running, so this may be called at any time, also twice in a row.
void first_frame::stop_fallback() {
  if (m_fallback) g_source_remove(m_fallback);
  m_fallback = 0;
}

void first_frame::on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
  auto* me = static_cast<first_frame*>(self);
  // Each document the script runs in sends its own message; once the frame is hidden, later ones
  // change nothing and are not traced.
  if (!gtk_widget_get_visible(me->m_area.get()) || keep_for_tests()) return;
  me->hide();
  trace_page_took_over();
}

void first_frame::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<first_frame*>(self);
  // One timer at a time, and none once the frame is hidden, be it by the page's message or by a
  // failed load.
  if (event != WEBKIT_LOAD_FINISHED || !gtk_widget_get_visible(me->m_area.get()) || me->m_fallback) return;
  me->m_fallback = g_timeout_add(
      kFallbackAfterLoadMs,
      [](gpointer self) -> gboolean {
        auto* me = static_cast<first_frame*>(self);
        // Cleared first, because hide calls stop_fallback, which would otherwise remove the very
        // source that is running now.
        me->m_fallback = 0;
        if (!keep_for_tests()) me->hide();
        return G_SOURCE_REMOVE;
      },
      me);
}

gboolean first_frame::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
  static_cast<first_frame*>(self)->hide();  // the view shows why
  // Leaves the signal to WebKit, whose default handler loads the error page.
  return FALSE;
}

gboolean first_frame::on_draw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  static_cast<first_frame*>(self)->draw(cr, gtk_widget_get_allocated_width(widget),
                                        gtk_widget_get_allocated_height(widget));
  return TRUE;
}

void first_frame::prepare(int width, int height) {
  // Assigning to a std::thread that is still joinable ends the program, so an earlier one is
  // joined first. Its picture is then dropped, as it may have another size.
  take_prepared();
  drop_picture();
  m_picture_width = width;
  m_picture_height = height;
  m_preparing = std::thread([this, width, height] {
    // Its own surface, and (as on every thread) its own fonts; the theme is only read.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    render(cr, width, height);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // No lock is needed: the main thread reads this member only after the join in take_prepared.
    m_prepared = surface;
  });
}

// Waits for the thread if one was started, and otherwise does nothing. The surface changes owner
// here: m_prepared is emptied so that only m_picture leads to its release.
void first_frame::take_prepared() {
  if (!m_preparing.joinable()) return;
  m_preparing.join();
  m_picture = m_prepared;
  m_prepared = nullptr;
}

void first_frame::draw(cairo_t* cr, int width, int height) {
  take_prepared();
  // The window's background and the first time the toolkit draws want the same picture. On a
  // screen of more pixels than points the picture is drawn for it each time.
  double scale_x = 1, scale_y = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &scale_x, &scale_y);
  if (scale_x != 1 || scale_y != 1) return render(cr, width, height);
  // A prepared picture is used only if the area got exactly the size it was made for; otherwise a
  // new one is drawn and kept for the next calls at that size.
  if (!m_picture || width != m_picture_width || height != m_picture_height) {
    drop_picture();
    m_picture = cairo_surface_create_similar(cairo_get_target(cr), CAIRO_CONTENT_COLOR, width, height);
    m_picture_width = width;
    m_picture_height = height;
    cairo_t* picture = cairo_create(m_picture);
    render(picture, width, height);
    cairo_destroy(picture);
  }
  cairo_set_source_surface(cr, m_picture, 0, 0);
  cairo_paint(cr);
}

// Paints from back to front, so the order of the blocks decides what covers what. It also runs on
// prepare's thread, so it may only read members that nothing changes meanwhile, and must not touch
// widgets.
void first_frame::render(cairo_t* cr, int width, int height) const {
  const first_frame_theme& t = m_theme;
  const first_frame_layout layout = lay_out_first_frame(t, width, height);

  // The page's background: a vertical gradient through --bg.
  {
    cairo_pattern_t* page = cairo_pattern_create_linear(0, 0, 0, height);
    add_stop(page, 0, t.page_top);
    add_stop(page, 0.5, t.bg);
    add_stop(page, 1, t.page_bottom);
    cairo_set_source(cr, page);
    cairo_paint(cr);
    cairo_pattern_destroy(page);
  }

  // The loading card.
  const frame_rect& card = layout.card;
  draw_shadow(cr, card, t.radius_xl, t.shadow_lg, width, height);
  {
    // The gradient spans the inside of the 1 px border: a card at y 50 and 100 high runs from 51
    // to 149. The rows beyond take the end colours.
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, card.y + 1, 0, card.y + card.height - 1);
    add_stop(fill, 0, t.card_from);
    add_stop(fill, 1, t.card_to);
    rounded_rect(cr, card.x, card.y, card.width, card.height, t.radius_xl);
    cairo_set_source(cr, fill);
    cairo_fill(cr);
    cairo_pattern_destroy(fill);
    // A 1 px stroke lies half on each side of its path, so the path is moved in by half a pixel:
    // with the card at x 20 it runs at 20.5 and fills exactly 20 to 21. The radius shrinks by the
    // same half, which keeps the outer curve at radius_xl.
    rounded_rect(cr, card.x + 0.5, card.y + 0.5, card.width - 1, card.height - 1, t.radius_xl - 0.5);
    cairo_set_line_width(cr, 1);
    set_source(cr, t.border);
    cairo_stroke(cr);
    text_line loading = set_text(cr, t, kLoadingText, t.loading_text_size, false);
    show_text(cr, loading, card.x + (card.width - loading.width) / 2, card.y + (card.height - loading.height) / 2,
              t.muted_strong);
  }

  // The title bar: its shadow over the page, two background layers (a glow from the top-left
  // corner over a vertical gradient), the bottom border.
  const frame_rect& bar = layout.titlebar;
  // Drawn after the card, so the bar's shadow also falls on a card that reaches up to it.
  draw_shadow(cr, bar, 0, t.shadow_md, width, height);
  {
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, bar.height - 1);
    add_stop(fill, 0, t.titlebar_from);
    add_stop(fill, 1, t.titlebar_to);
    // The gradient is one pixel shorter than the bar, and repeating starts it over in the last
    // row: in a bar 48 high, the row from 47 to 48 begins again with titlebar_from. This shows
    // through wherever the border colour is translucent.
    cairo_pattern_set_extend(fill, CAIRO_EXTEND_REPEAT);
    cairo_rectangle(cr, bar.x, bar.y, bar.width, bar.height);
    cairo_set_source(cr, fill);
    cairo_fill(cr);
    cairo_pattern_destroy(fill);

    // The distance from the top-left corner to the far corner above the border. For 1200 by 51 it
    // is about 1201, so the glow has faded out at 0.32 of that, some 384 pixels from the corner.
    const double reach = std::hypot(bar.width, bar.height - 1);
    cairo_pattern_t* glow = cairo_pattern_create_radial(0, 0, 0, 0, 0, reach);
    add_stop(glow, 0, t.titlebar_glow);
    // The same colour with no alpha, so that the glow fades without a shift in hue.
    add_stop(glow, 0.32, {t.titlebar_glow.r, t.titlebar_glow.g, t.titlebar_glow.b, 0});
    cairo_rectangle(cr, bar.x, bar.y, bar.width, bar.height);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);

    cairo_rectangle(cr, bar.x, bar.y + bar.height - 1, bar.width, 1);
    set_source(cr, t.border);
    cairo_fill(cr);
  }

  // The brand: the dot with its halo, the name over the tagline.
  {
    const frame_rect& dot = layout.dot;
    const double cx = dot.x + dot.width / 2, cy = dot.y + dot.height / 2;
    cairo_arc(cr, cx, cy, dot.width / 2 + t.dot_halo, 0, 2 * G_PI);
    // The inner circle runs the other way round, so the fill leaves it open and a ring remains: a
    // dot 10 wide with a halo of 4 is ringed from radius 5 to 9. A translucent halo thus does not
    // tint the dot's edge.
    cairo_arc_negative(cr, cx, cy, dot.width / 2, 2 * G_PI, 0);
    set_source(cr, t.dot_halo_color);
    cairo_fill(cr);
    cairo_pattern_t* fill = cairo_pattern_create_linear(dot.x, dot.y, dot.x + dot.width, dot.y + dot.height);
    add_stop(fill, 0, t.accent);
    add_stop(fill, 1, t.accent_strong);
    cairo_arc(cr, cx, cy, dot.width / 2, 0, 2 * G_PI);
    cairo_set_source(cr, fill);
    cairo_fill(cr);
    cairo_pattern_destroy(fill);

    text_line name = set_text(cr, t, kTitlebarName, t.name_size, true, t.name_spacing);
    text_line tagline = set_text(cr, t, kTitlebarTagline, t.tagline_size, false);
    // Centres the two lines and their gap as one block: heights 20 and 14 with a gap of 2 make 36,
    // so the block starts 18 above the middle.
    const double top = layout.titlebar_middle - (name.height + t.copy_gap + tagline.height) / 2;
    // The page's lines start at the whole pixel their box starts in.
    const double left = std::floor(layout.copy_x);
    show_text(cr, name, left, top, t.text);
    show_text(cr, tagline, left, top + name.height + t.copy_gap, t.muted);
  }

  // The window buttons.
  for (size_t i = 0; i < layout.controls.size(); ++i) {
    const frame_rect& box = layout.controls[i];
    rounded_rect(cr, box.x, box.y, box.width, box.height, t.radius_sm);
    set_source(cr, t.control_bg);
    cairo_fill(cr);
    rounded_rect(cr, box.x + 0.5, box.y + 0.5, box.width - 1, box.height - 1, t.radius_sm - 0.5);
    cairo_set_line_width(cr, 1);
    set_source(cr, t.border);
    cairo_stroke(cr);
    // The glyph is centred in control_boxes, not in the rectangle painted above; both arrays and
    // kControlGlyphs share one index and must keep the same order.
    const frame_rect& laid = layout.control_boxes[i];
    text_line glyph = set_text(cr, t, kControlGlyphs[i], 16, false);
    show_text(cr, glyph, laid.x + (laid.width - glyph.width) / 2, laid.y + (laid.height - glyph.height) / 2, t.text);
  }
}

// Returns TRUE on all paths, so that no press on the cover is handled any further.
gboolean first_frame::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* me = static_cast<first_frame*>(self);
  if (event->button != GDK_BUTTON_PRIMARY) return TRUE;
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(widget));
  const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  if (event->type == GDK_BUTTON_PRESS && !gtk_window_is_maximized(window)) {
    // The band is tested before the layout, so at the window's rim a resize wins over the drag
    // region and the buttons. A maximized window has no band.
    if (auto edge = resize_edge_at(event->x, event->y, width, height)) {
      gtk_window_begin_resize_drag(window, static_cast<GdkWindowEdge>(*edge), static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
      return TRUE;
    }
  }
  frame_part part = lay_out_first_frame(me->m_theme, width, height).part_at(event->x, event->y);
  if (part == frame_part::drag) {
    // A double click arrives as two plain presses and then this event, so a move may already have
    // been asked for when the toggle comes.
    if (event->type == GDK_2BUTTON_PRESS) {
      me->m_on.toggle_maximize();
    } else if (event->type == GDK_BUTTON_PRESS) {
      gtk_window_begin_move_drag(window, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    }
    return TRUE;
  }
  // Only a plain press on a button is remembered; the extra double-click event leaves what the
  // second press stored.
  if (event->type == GDK_BUTTON_PRESS && part != frame_part::none) me->m_pressed = part;
  return TRUE;
}

gboolean first_frame::on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* me = static_cast<first_frame*>(self);
  if (event->button != GDK_BUTTON_PRIMARY || !me->m_pressed) return TRUE;
  frame_part pressed = *me->m_pressed;
  // Forgotten before any action runs, so each release ends the press, wherever it lands.
  me->m_pressed.reset();
  // A button acts when the press and the release are both on it, as the page's do.
  frame_part part = lay_out_first_frame(me->m_theme, gtk_widget_get_allocated_width(widget),
                                        gtk_widget_get_allocated_height(widget))
                        .part_at(event->x, event->y);
  if (part != pressed) return TRUE;
  // Only button parts are ever stored as pressed, so a match here cannot be the drag region or
  // empty space.
  if (part == frame_part::minimize) me->m_on.minimize();
  if (part == frame_part::maximize) me->m_on.toggle_maximize();
  if (part == frame_part::close) me->m_on.close();
  return TRUE;
}

}  // namespace corvane
