#pragma once
// Moving and resizing the undecorated window: the page's drag region moves it (with the
// press that is still held), a thin band along the edges resizes it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/glib_ptr.hpp"

namespace corvane {

class drag_resize {
 public:
  drag_resize(GtkWindow* window, WebKitWebView* view);
  drag_resize(const drag_resize&) = delete;
  drag_resize& operator=(const drag_resize&) = delete;
  ~drag_resize();

  // The page's drag region was pressed. Moves only while that press is still held: a quick
  // click is just a click.
  void begin_move();

 private:
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  bool resizable() const;

  g_object_ptr<GtkWindow> m_window;
  g_object_ptr<WebKitWebView> m_view;
  bool m_resize_cursor = false;
  struct press {
    bool down = false;
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
  } m_press;
};

}  // namespace corvane
