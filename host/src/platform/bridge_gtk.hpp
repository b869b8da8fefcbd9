#pragma once
// The page's way to the host: the injected bridge script, the command channel (calls that
// answer) and the window channel (drag region presses), and events back to the page.
#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "core/command.hpp"
#include "platform/glib_ptr.hpp"

namespace corvane {

class page_bridge {
 public:
  // `window_action` gets the window channel's "drag" and "toggle-maximize".
  page_bridge(host_context& host, std::function<void(std::string_view action)> window_action);
  page_bridge(const page_bridge&) = delete;
  page_bridge& operator=(const page_bridge&) = delete;
  ~page_bridge();

  // Fails when WebKit refuses the message handlers.
  status install();
  // What the view is created with.
  WebKitUserContentManager* content() const { return m_content.get(); }
  // The view whose page may use the bridge; none once it is gone.
  void attach(WebKitWebView* view) { m_view = view; }

  // Delivers an event to the page's listeners (main thread only).
  void emit_event(std::string_view name, const json& payload);

  // The start-up benchmark times the page's first call into the host.
  void trace_first_call() { m_trace_ready = true; }

 private:
  static gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer self);
  static void on_window_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  bool allowed() const;

  host_context& m_host;
  std::function<void(std::string_view)> m_window_action;
  g_object_ptr<WebKitUserContentManager> m_content;
  WebKitWebView* m_view = nullptr;
  bool m_trace_ready = false;
};

}  // namespace corvane
