#pragma once
// Where the webview may go. The page's own origin stays in the window; addresses the user
// followed leave for their browser; everything else goes nowhere.
#include <string_view>

namespace corvane {

// Is `uri` on the page's own origin (and, in development builds, the page server's)?
bool is_page_uri(std::string_view uri, bool dev_build);

// Addresses that belong in the user's browser or mail program.
bool is_external_uri(std::string_view uri);

struct navigation_request {
  std::string_view uri;
  bool new_window = false;    // window.open, or a link with a target
  bool user_gesture = false;  // the person clicked or pressed something for it
};

enum class navigation_verdict { stay, open_in_browser, refuse };

navigation_verdict decide_navigation(const navigation_request& request, bool dev_build);

}  // namespace corvane
