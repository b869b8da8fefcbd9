#include "core/navigation.hpp"

#include <string>

#include "core/app_config.hpp"

namespace corvane {

bool is_page_uri(std::string_view uri, bool dev_build) {
  std::string page = std::string(app_config::page_origin) + "/";
  if (uri == app_config::page_origin || uri.starts_with(page)) return true;
  if (dev_build) {
    std::string_view dev = app_config::dev_page_origin;
    if (uri.starts_with(dev) || std::string(uri) + "/" == dev) return true;
  }
  return false;
}

bool is_external_uri(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:");
}

navigation_verdict decide_navigation(const navigation_request& request, bool dev_build) {
  std::string_view uri = request.uri;
  if (!request.new_window && (is_page_uri(uri, dev_build) || uri.starts_with("blob:") || uri.starts_with("data:") ||
                              uri == "about:blank")) {
    return navigation_verdict::stay;
  }
  // Only what the person asked for leaves for the browser: a script opening windows on its
  // own (a timer, an answer arriving) reaches nothing.
  if (is_external_uri(uri) && request.user_gesture) return navigation_verdict::open_in_browser;
  return navigation_verdict::refuse;
}

}  // namespace corvane
