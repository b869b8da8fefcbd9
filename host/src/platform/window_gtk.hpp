#pragma once
// The one undecorated main window: its size limits and icons, and the window buttons'
// operations (minimize, maximize toggles in order, close).
#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "core/maximize_sequence.hpp"
#include "core/result.hpp"

namespace corvane {

class main_window final : private maximize_sequence::window {
 public:
  // The inner size the window opens at.
  static constexpr int kWidth = 1320;
  static constexpr int kHeight = 920;

  // `on_gone` runs once the window has been destroyed (closed by the user, the page or the
  // program); the event loop should end then.
  explicit main_window(std::function<void()> on_gone);
  main_window(const main_window&) = delete;
  main_window& operator=(const main_window&) = delete;
  ~main_window() override;

  // What fills the window wherever nothing has been drawn: `color`, and before the window's
  // first frame `picture` at the window's size (the X server shows it the moment the window is
  // mapped, before the toolkit has drawn anything).
  struct background {
    GdkRGBA color;
    std::function<void(cairo_t*, int width, int height)> picture;
  };

  // Builds the window around `content` and shows it.
  void open(GtkWidget* content, const std::optional<background>& fill);
  bool is_open() const { return m_window != nullptr; }
  GtkWindow* gtk() const { return GTK_WINDOW(m_window); }

  status minimize();
  void toggle_maximize(std::function<void(result<bool>)> done);
  result<bool> is_maximized();
  // Closes after the current answer has gone out; the page goes with the window.
  status close();

 private:
  // maximize_sequence::window
  bool maximized() override;
  void request(bool maximize) override;
  void start_timer() override;
  void stop_timer() override;

  void set_icons();
  void set_background(const background& fill);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  std::function<void()> m_on_gone;
  GtkWidget* m_window = nullptr;
  maximize_sequence m_maximize{*this};
  guint m_maximize_timeout = 0;
  guint m_close_idle = 0;
};

}  // namespace corvane
