/*
 * Lets a WebDriver session take over the program's existing view. allow() hooks the context, a
 * session that starts gets its own handler, and that handler gives out the offered view once.
 */
#include "platform/automation_gtk.hpp"

#include <string>

#include "core/app_config.hpp"
#include "platform/build_flags.hpp"

namespace corvane {

automation::~automation() {
  // The context's handler was given a raw `this`, so it has to go before the object does. The
  // pointer is null unless allow() ran in a test build.
  if (m_context) g_signal_handlers_disconnect_by_data(m_context, this);
}

void automation::allow(WebKitWebContext* context) {
  if constexpr (!kTestBuild) return;
  m_context = context;
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_started), this);
}

void automation::on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(app_config::product_name).c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), self);
}

WebKitWebView* automation::on_create_view(WebKitAutomationSession*, gpointer self) {
  // The session drives the one main window; it cannot open more.
  auto* me = static_cast<automation*>(self);
  // m_taken is not reset, so a later session gets null as well.
  if (me->m_taken || !me->m_view) return nullptr;
  me->m_taken = true;
  return me->m_view;
}

}  // namespace corvane
