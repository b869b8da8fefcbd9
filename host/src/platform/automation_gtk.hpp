#pragma once
// Test builds only: WebKitWebDriver drives the one main window (started with --automation).
#include <webkit2/webkit2.h>

namespace corvane {

class automation {
 public:
  automation() = default;
  automation(const automation&) = delete;
  automation& operator=(const automation&) = delete;
  ~automation();

  // Lets WebDriver sessions start on `context`. Does nothing outside test builds.
  void allow(WebKitWebContext* context);
  // The view a session may take (once); null once it has gone.
  void offer(WebKitWebView* view) { m_view = view; }

 private:
  static void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_view(WebKitAutomationSession*, gpointer self);

  WebKitWebContext* m_context = nullptr;
  WebKitWebView* m_view = nullptr;
  bool m_taken = false;
};

}  // namespace corvane
