#include "platform/navigation_gtk.hpp"

#include "core/navigation.hpp"
#include "platform/build_flags.hpp"

namespace corvane {

namespace {

void open_in_default_browser(const char* uri) {
  g_autoptr(GError) error = nullptr;
  // Without a browser to hand the address to there is nothing else to do.
  g_app_info_launch_default_for_uri(uri, nullptr, &error);
}

navigation_verdict verdict_for(WebKitNavigationAction* action, bool new_window) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return decide_navigation({uri ? uri : "", new_window, webkit_navigation_action_is_user_gesture(action) != FALSE},
                           kDevBuild);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The page has no frames: a document for one never loads, so nothing can run inside a
    // frame of the page's own origin and reach the bridge from there.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;  // the engine's defaults (downloads)
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  switch (verdict_for(action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
    case navigation_verdict::stay: return FALSE;
    case navigation_verdict::open_in_browser:
      open_in_default_browser(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
      break;
    case navigation_verdict::refuse: break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  if (verdict_for(action, true) == navigation_verdict::open_in_browser) {
    open_in_default_browser(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  }
  return nullptr;  // never a second window inside the app
}

}  // namespace

void connect_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace corvane
