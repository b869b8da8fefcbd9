// Where the webview may go, and which band of the undecorated window resizes it.
#include "core/navigation.hpp"

#include <gtest/gtest.h>

#include "core/app_config.hpp"
#include "core/resize_edge.hpp"
#include "core/web_process_restarts.hpp"

namespace corvane {
namespace {

TEST(Navigation, PageAddresses) {
  struct Case {
    const char* uri;
    bool release, dev;
  };
  const Case cases[] = {
      {"corvane://localhost", true, true},
      {"corvane://localhost/", true, true},
      {"corvane://localhost/index.html?x=1#y", true, true},
      {"corvane://localhost.evil.example/index.html", false, false},
      {"corvane://localhostx/", false, false},
      {"corvane://other/", false, false},
      {"http://127.0.0.1:1420/", false, true},
      {"http://127.0.0.1:1420", false, true},
      {"http://127.0.0.1:1420/apps", false, true},
      {"http://127.0.0.1:14200/", false, false},
      {"https://corvane.app/", false, false},
      {"", false, false},
  };
  ASSERT_EQ(app_config::dev_page_origin, "http://127.0.0.1:1420/");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(is_page_uri(c.uri, false), c.release);
    EXPECT_EQ(is_page_uri(c.uri, true), c.dev);
  }
}

TEST(Navigation, Verdicts) {
  using enum navigation_verdict;
  struct Case {
    const char* uri;
    bool new_window, user_gesture;
    navigation_verdict want;
  };
  const Case cases[] = {
      // The page itself and what it makes of its own.
      {"corvane://localhost/index.html", false, false, stay},
      {"blob:corvane://localhost/1234", false, false, stay},
      {"data:text/csv,a", false, false, stay},
      {"about:blank", false, false, stay},
      // Never a second window in the app, not even of the page.
      {"corvane://localhost/index.html", true, true, refuse},
      // Other places open in the browser when the person asked for them.
      {"https://example.com/help", false, true, open_in_browser},
      {"mailto:help@corvane.app", false, true, open_in_browser},
      {"https://example.com/docs", true, true, open_in_browser},
      // Script leaving the page on its own goes nowhere, in the window or in a new one.
      {"https://example.com/docs", true, false, refuse},
      {"https://example.com/elsewhere", false, false, refuse},
      {"file:///etc/passwd", false, true, refuse},
      {"javascript:alert(1)", true, true, refuse},
      {"", false, false, refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + (c.new_window ? " new window" : "") + (c.user_gesture ? " gesture" : ""));
    EXPECT_EQ(decide_navigation({c.uri, c.new_window, c.user_gesture}, false), c.want);
  }
}

TEST(ResizeEdge, BandsAlongTheEdgesCornersFirst) {
  using enum window_edge;
  struct Case {
    double x, y;
    std::optional<window_edge> want;
  };
  // A 1320 × 920 window with a 5-pixel band.
  const Case cases[] = {
      {0, 0, north_west},    {4.9, 4.9, north_west}, {1319, 0, north_east}, {0, 919, south_west},
      {1315, 915, south_east}, {600, 0, north},      {600, 919, south},     {0, 400, west},
      {1319, 400, east},     {5, 5, std::nullopt},   {1314, 914, std::nullopt}, {660, 460, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(resize_edge_at(c.x, c.y, 1320, 920), c.want);
  }
}

TEST(WebProcessRestarts, OneReloadThenGiveUpWhenItDiesAgainSoon) {
  using namespace std::chrono_literals;
  web_process_restarts restarts;
  const auto start = web_process_restarts::clock::time_point{} + 1h;
  EXPECT_TRUE(restarts.may_reload(start));
  EXPECT_FALSE(restarts.may_reload(start + 5s));
  // Long after, a death is a new one.
  web_process_restarts later;
  EXPECT_TRUE(later.may_reload(start));
  EXPECT_TRUE(later.may_reload(start + web_process_restarts::kWindow + 1s));
  EXPECT_TRUE(later.may_reload(start + 2 * web_process_restarts::kWindow + 2s));
  EXPECT_FALSE(later.may_reload(start + 2 * web_process_restarts::kWindow + 3s));
}

}  // namespace
}  // namespace corvane
