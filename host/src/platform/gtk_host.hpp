#pragma once
// The GTK + WebKitGTK host: puts the web context, the page's view, the bridge and the main
// window together, and gives the command handlers what they need of them (host_context).
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "core/command.hpp"
#include "core/web_process_restarts.hpp"
#include "platform/automation_gtk.hpp"
#include "platform/bridge_gtk.hpp"
#include "platform/drag_resize_gtk.hpp"
#include "platform/first_frame_gtk.hpp"
#include "platform/web_engine_gtk.hpp"
#include "platform/window_gtk.hpp"
#include "updater/run_state.hpp"

namespace corvane {

class gtk_host final : public host_context {
 public:
  gtk_host();
  gtk_host(const gtk_host&) = delete;
  gtk_host& operator=(const gtk_host&) = delete;
  ~gtk_host() override;

  // Opens the window on the page. `automation`: a WebDriver session may drive it (test builds).
  status start(bool automation);
  bool restart_requested() const { return m_restart; }
  // Why the run ended early, if it did (the page's web process kept dying).
  const std::optional<std::string>& failure() const { return m_failure; }

  // host_context
  status minimize_window() override { return m_window.minimize(); }
  void toggle_maximize_window(std::function<void(result<bool>)> done) override {
    m_window.toggle_maximize(std::move(done));
  }
  result<bool> is_window_maximized() override { return m_window.is_maximized(); }
  status close_window() override { return m_window.close(); }
  void post_to_main(std::function<void()> task) override { m_lifeline->post(std::move(task)); }
  std::shared_ptr<lifeline> worker_lifeline() override { return m_lifeline; }
  void emit_event(std::string_view name, const json& payload) override { m_bridge.emit_event(name, payload); }
  std::shared_ptr<updater::run_state> updater_state() override { return m_updater; }
  status restart_after_exit() override {
    m_restart = true;
    return ok_status();
  }
  void confirm_update_key(const update_key_question& question, std::function<void(bool)> answer) override;

 private:
  void on_window_action(std::string_view action);
  void on_window_gone();
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self);

  // Shared with the worker threads; their late posts are dropped once this host shuts down.
  std::shared_ptr<lifeline> m_lifeline;
  std::shared_ptr<updater::run_state> m_updater = std::make_shared<updater::run_state>();
  // Ends last of the web parts (after the view, the window and the automation that use it):
  // the program then waits for the page's storage to be written.
  web_engine m_context;
  automation m_automation;
  page_bridge m_bridge;
  main_window m_window;
  WebKitWebView* m_view = nullptr;  // the window's child: gone with it
  std::unique_ptr<drag_resize> m_drag;
  std::unique_ptr<first_frame> m_first_frame;  // none when the theme cannot be drawn
  bool m_restart = false;
  bool m_trace_ready = false;  // test builds: print when the page first calls the host
  web_process_restarts m_restarts;
  std::optional<std::string> m_failure;
};

}  // namespace corvane
