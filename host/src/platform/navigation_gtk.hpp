#pragma once
// The view's navigation policy: the page stays on its own origin, addresses the user
// followed open in their browser, nothing ever opens a second window or loads a frame.
#include <webkit2/webkit2.h>

namespace corvane {

void connect_navigation_policy(WebKitWebView* view);

}  // namespace corvane
