/*
 * Builds the top-level GTK window and carries out minimize, maximize and close on it. Maximize
 * toggles go through m_maximize, which acts on the window through the private overrides and learns
 * the outcome from window-state events or from the timeout. The destroy signal ends it all: it
 * clears m_window, fails the toggles still waiting and runs the callback. From then on the window
 * commands answer with an error, so each one checks m_window first.
 */
#include "platform/window_gtk.hpp"

#include <string>

#include "core/app_config.hpp"
#include "page_store/page_store.hpp"

namespace corvane {

namespace {

constexpr int kMinWidth = 1024;
constexpr int kMinHeight = 760;
// How long toggle_maximize_window waits for the window system to report the new state.
constexpr guint kMaximizeReplyTimeoutMs = 1500;

constexpr const char* kGone = "The window is gone.";

}  // namespace

main_window::main_window(std::function<void()> on_gone) : m_on_gone(std::move(on_gone)) {}

// The timeout, the idle source and the signal handlers all hold a bare pointer to this object, so
// they must go before it does. With the handlers disconnected, destroying the window later no
// longer runs m_on_gone.
main_window::~main_window() {
  stop_timer();
  if (m_close_idle) g_source_remove(m_close_idle);
  if (m_window) g_signal_handlers_disconnect_by_data(m_window, this);
}

void main_window::open(GtkWidget* content, const std::optional<background>& fill) {
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(m_window);
  gtk_window_set_role(window, "main");
  gtk_window_set_title(window, std::string(app_config::product_name).c_str());
  gtk_window_set_default_size(window, kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_skip_taskbar_hint(window, FALSE);
  set_icons();
  gtk_container_add(GTK_CONTAINER(m_window), content);
  // Must come before the window is shown: the X server uses this background from the moment the
  // window is mapped.
  if (fill) set_background(*fill);

  // After GTK's own handler, so gtk_window_is_maximized() already tells the new state.
  g_signal_connect_after(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
  gtk_widget_show_all(m_window);
  gtk_window_present(window);
  gtk_widget_grab_focus(content);
}

void main_window::set_background(const background& fill) {
  // GTK paints the window with its theme's light grey, and the X server fills a newly mapped
  // window with its background before GTK has drawn anything.
  g_autofree char* rgb = gdk_rgba_to_string(&fill.color);
  // The style rule covers what GTK paints itself; the GDK background set further down covers the
  // time before GTK's first frame.
  g_autofree char* css = g_strdup_printf("window { background-color: %s; }", rgb);
  g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(m_window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Realizing creates the GdkWindow without showing it; before that gtk_widget_get_window would
  // return null.
  gtk_widget_realize(m_window);
  GdkWindow* window = gtk_widget_get_window(m_window);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(window, &fill.color);
  if (fill.picture) {
    // Drawn into a surface of the window's own kind, which GDK hands to the X server as is.
    int width = 0, height = 0;
    // Nothing has been laid out yet, so the picture takes the default size that open() has set,
    // 1320 by 920.
    gtk_window_get_default_size(GTK_WINDOW(m_window), &width, &height);
    cairo_surface_t* surface = gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR, width, height);
    cairo_t* cr = cairo_create(surface);
    fill.picture(cr, width, height);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    // The pattern takes the place of the plain colour set above. GDK keeps its own reference, so
    // the pattern and surface can be released here.
    gdk_window_set_background_pattern(window, pattern);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// An icon that cannot be decompressed or decoded is skipped and the others are still used; if none
// is left, the window's icon list is not touched.
void main_window::set_icons() {
  g_autolist(GdkPixbuf) icons = nullptr;
  for (const embedded_file& file : embedded_icons()) {
    auto bytes = decompress(file);
    if (!bytes) continue;
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
    // Closing has to succeed as well, since a loader may report cut-off image data only then.
    bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                                          nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
    if (GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
      // The loader owns the pixbuf and goes at the end of this round, so the list needs a
      // reference of its own.
      icons = g_list_append(icons, g_object_ref(pixbuf));
    }
  }
  if (icons) gtk_window_set_icon_list(GTK_WINDOW(m_window), icons);
}

status main_window::minimize() {
  if (!m_window) return fail(kGone);
  gtk_window_iconify(GTK_WINDOW(m_window));
  return ok_status();
}

result<bool> main_window::is_maximized() {
  if (!m_window) return fail(kGone);
  // Commands act in arrival order: a toggle still on its way counts as done.
  if (auto pending = m_maximize.pending_state()) return *pending;
  return maximized();
}

void main_window::toggle_maximize(std::function<void(result<bool>)> done) {
  // With no window, `done` is called before this function returns; otherwise the sequence takes it
  // over.
  if (!m_window) return done(fail(kGone));
  // The answer comes once the window system reports the new state, or with whatever
  // holds when it stays silent; other commands go on meanwhile.
  m_maximize.toggle(std::move(done));
}

status main_window::close() {
  if (!m_window) return fail(kGone);
  // A second close while the first is still queued succeeds without queuing another.
  if (m_close_idle) return ok_status();
  m_close_idle = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* me = static_cast<main_window*>(self);
        // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; the destructor
        // would otherwise remove an id that no longer exists.
        me->m_close_idle = 0;
        // The window may have been destroyed between the request and this idle call.
        if (me->m_window) gtk_window_close(GTK_WINDOW(me->m_window));
        return G_SOURCE_REMOVE;
      },
      this);
  return ok_status();
}

bool main_window::maximized() { return m_window && gtk_window_is_maximized(GTK_WINDOW(m_window)); }

void main_window::request(bool maximize) {
  if (!m_window) return;
  if (maximize) {
    gtk_window_maximize(GTK_WINDOW(m_window));
  } else {
    gtk_window_unmaximize(GTK_WINDOW(m_window));
  }
}

void main_window::start_timer() {
  // Drops an earlier timeout first, so at most one is pending and m_maximize_timeout names it.
  stop_timer();
  m_maximize_timeout = g_timeout_add(
      kMaximizeReplyTimeoutMs,
      [](gpointer self) -> gboolean {
        auto* me = static_cast<main_window*>(self);
        // Cleared before on_timeout runs, so that the id of a timer started from inside that call
        // would not be overwritten.
        me->m_maximize_timeout = 0;
        me->m_maximize.on_timeout();
        return G_SOURCE_REMOVE;
      },
      this);
}

void main_window::stop_timer() {
  if (m_maximize_timeout) g_source_remove(m_maximize_timeout);
  m_maximize_timeout = 0;
}

gboolean main_window::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  // Other state changes, such as minimizing, also arrive here and must not pass for the answer to
  // a maximize request.
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    static_cast<main_window*>(self)->m_maximize.on_state((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  }
  // FALSE lets the event go on to other handlers.
  return FALSE;
}

void main_window::on_destroy(GtkWidget*, gpointer self) {
  auto* me = static_cast<main_window*>(self);
  // Cleared before the callbacks run, so whatever they call already finds the window gone, and the
  // destructor does not touch the destroyed widget. Waiting toggles get their error before
  // m_on_gone is told.
  me->m_window = nullptr;
  me->m_maximize.fail_all(kGone);
  me->m_on_gone();
}

}  // namespace corvane
