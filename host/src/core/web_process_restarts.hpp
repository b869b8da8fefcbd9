#pragma once
// When the page's web process dies (a crash, too much memory), the page is loaded again
// once. A second death soon after means the page cannot run here: the program ends rather
// than loop or show a blank window.
#include <chrono>
#include <optional>

namespace corvane {

class web_process_restarts {
 public:
  using clock = std::chrono::steady_clock;

  // Deaths further apart than this are unrelated: each gets its reload.
  static constexpr clock::duration kWindow = std::chrono::seconds(30);

  // The process died at `now`: true when the page should be loaded again.
  bool may_reload(clock::time_point now) {
    bool again_soon = m_last && now - *m_last < kWindow;
    m_last = now;
    return !again_soon;
  }

 private:
  std::optional<clock::time_point> m_last;
};

}  // namespace corvane
