#pragma once
// The window's first frame, drawn by the host over the page's view from the moment the window is
// mapped until the page has painted its own: the page's background, the title bar with the window
// buttons and the loading card, where the page puts them. The buttons and the drag region work
// meanwhile. Shown again while a page that lost its web process loads anew.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <thread>

#include "core/first_frame.hpp"
#include "platform/glib_ptr.hpp"

namespace corvane {

class first_frame {
 public:
  struct actions {
    std::function<void()> minimize, toggle_maximize, close;
  };

  first_frame(first_frame_theme theme, actions on);
  first_frame(const first_frame&) = delete;
  first_frame& operator=(const first_frame&) = delete;
  ~first_frame();

  // Lets the page tell when it has painted its first frame (before the view is created).
  void listen(WebKitUserContentManager* content);
  // The view with the first frame over it: what the window holds.
  GtkWidget* wrap(WebKitWebView* view);

  // Over the view again until the page's next first frame.
  void show();
  void hide();

  // Starts drawing the frame for a window of `width` × `height` on a thread of its own (setting
  // up the fonts takes a while), while the web engine starts on this one.
  void prepare(int width, int height);
  // The frame for a window of `width` × `height` (drawn once for each size, then copied).
  void draw(cairo_t* cr, int width, int height);

 private:
  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_view_destroyed(GtkWidget*, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  void render(cairo_t* cr, int width, int height) const;
  void take_prepared();
  void stop_fallback();
  void drop_picture();

  first_frame_theme m_theme;
  actions m_on;
  g_object_ptr<WebKitUserContentManager> m_content;
  g_object_ptr<GtkWidget> m_area;
  WebKitWebView* m_view = nullptr;  // held by the window
  std::optional<frame_part> m_pressed;
  guint m_fallback = 0;
  cairo_surface_t* m_picture = nullptr;
  int m_picture_width = 0, m_picture_height = 0;
  std::thread m_preparing;  // draws m_prepared
  cairo_surface_t* m_prepared = nullptr;
};

}  // namespace corvane
