#include "core/maximize_sequence.hpp"

#include <utility>

namespace corvane {

void maximize_sequence::toggle(done_fn done) {
  bool before = m_waiting.empty() ? m_window.maximized() : m_waiting.back().target;
  m_waiting.push_back({!before, std::move(done)});
  if (!m_applying) start_next();
}

void maximize_sequence::on_state(bool maximized) {
  // A change nobody here asked for (the window manager's own) leaves the waiting toggle be.
  if (!m_applying || m_waiting.front().target != maximized) return;
  finish(maximized);
}

void maximize_sequence::on_timeout() {
  // The window system stayed silent: answer with what holds.
  if (m_applying) finish(m_window.maximized());
}

void maximize_sequence::fail_all(const std::string& error) {
  if (m_applying) m_window.stop_timer();
  m_applying = false;
  auto waiting = std::move(m_waiting);
  m_waiting.clear();
  for (auto& waiter : waiting) waiter.done(fail(error));
}

std::optional<bool> maximize_sequence::pending_state() const {
  if (m_waiting.empty()) return std::nullopt;
  return m_waiting.back().target;
}

void maximize_sequence::finish(result<bool> outcome) {
  m_window.stop_timer();
  m_applying = false;
  done_fn done = std::move(m_waiting.front().done);
  m_waiting.pop_front();
  done(std::move(outcome));
  start_next();
}

void maximize_sequence::start_next() {
  if (m_starting) return;
  m_starting = true;
  while (!m_waiting.empty() && !m_applying) {
    bool target = m_waiting.front().target;
    if (m_window.maximized() == target) {
      // Already there (an earlier toggle's change was refused): nothing will be reported.
      done_fn done = std::move(m_waiting.front().done);
      m_waiting.pop_front();
      done(target);
      continue;
    }
    m_applying = true;
    m_window.start_timer();
    m_window.request(target);  // may report the new state before it returns
  }
  m_starting = false;
}

}  // namespace corvane
