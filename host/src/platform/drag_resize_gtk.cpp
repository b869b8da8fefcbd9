/*
 * Watches the pointer events of the web view before the page gets them, and turns presses into
 * moves or resizes run by the window manager. A primary press on the edge band starts a resize and
 * is kept from the page. Other presses are remembered and passed on, so that begin_move, called
 * later, can start a move from them.
 */
#include "platform/drag_resize_gtk.hpp"

#include <optional>

#include "core/resize_edge.hpp"

namespace corvane {

namespace {

// The edges are cast straight to GdkWindowEdge and also index kCursors, so the order must be the
// same in all three: east is 4 in GDK, and kCursors[4] is "e-resize".
static_assert(static_cast<int>(window_edge::north_west) == GDK_WINDOW_EDGE_NORTH_WEST &&
              static_cast<int>(window_edge::east) == GDK_WINDOW_EDGE_EAST &&
              static_cast<int>(window_edge::south_east) == GDK_WINDOW_EDGE_SOUTH_EAST);

constexpr const char* kCursors[] = {"nw-resize", "n-resize", "ne-resize", "w-resize",
                                    "e-resize",  "sw-resize", "s-resize", "se-resize"};

}  // namespace

drag_resize::drag_resize(GtkWindow* window, WebKitWebView* view)
    : m_window(g_object_share(window)), m_view(g_object_share(view)) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);
}

// The handlers hold a bare pointer to this object, so they must go before it does.
drag_resize::~drag_resize() { g_signal_handlers_disconnect_by_data(m_view.get(), this); }

void drag_resize::begin_move() {
  if (!m_press.down) return;
  // The window manager takes the pointer over for the move, so the release may never arrive here;
  // one press starts one move at most.
  m_press.down = false;
  gtk_window_begin_move_drag(m_window.get(), static_cast<gint>(m_press.button), static_cast<gint>(m_press.x_root),
                             static_cast<gint>(m_press.y_root), m_press.time);
}

// Not while maximized, nor once the window has gone.
bool drag_resize::resizable() const {
  return gtk_widget_get_realized(GTK_WIDGET(m_window.get())) && !gtk_window_is_maximized(m_window.get());
}

gboolean drag_resize::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* me = static_cast<drag_resize*>(self);
  // GDK reports a double click as an extra event after the plain presses; that one records
  // nothing.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == GDK_BUTTON_PRIMARY && me->resizable()) {
    if (auto edge = resize_edge_at(event->x, event->y, gtk_widget_get_allocated_width(widget),
                                   gtk_widget_get_allocated_height(widget))) {
      gtk_window_begin_resize_drag(me->m_window.get(), static_cast<GdkWindowEdge>(*edge),
                                   static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
      return TRUE;
    }
  }
  me->m_press = {true, event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

gboolean drag_resize::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* me = static_cast<drag_resize*>(self);
  std::optional<window_edge> edge;
  if (me->resizable()) {
    edge = resize_edge_at(event->x, event->y, gtk_widget_get_allocated_width(widget),
                          gtk_widget_get_allocated_height(widget));
  }
  // Off the band the cursor is touched only if this class had set it, so the page's own cursors
  // stay.
  if (!edge && !me->m_resize_cursor) return FALSE;
  GdkWindow* window = gtk_widget_get_window(widget);
  if (edge) {
    g_autoptr(GdkCursor) cursor =
        gdk_cursor_new_from_name(gdk_window_get_display(window), kCursors[static_cast<int>(*edge)]);
    gdk_window_set_cursor(window, cursor);
    me->m_resize_cursor = true;
    return TRUE;  // the page does not see the pointer on the band
  }
  gdk_window_set_cursor(window, nullptr);
  me->m_resize_cursor = false;
  return FALSE;
}

gboolean drag_resize::on_button_release(GtkWidget*, GdkEventButton*, gpointer self) {
  static_cast<drag_resize*>(self)->m_press.down = false;
  return FALSE;
}

}  // namespace corvane
