#pragma once
// Maximize toggles one at a time, in the order they arrive. The window system applies a
// change later and reports it with an event, so a second toggle that arrives before that
// event must act on the state the first one asked for, not on the state still shown.
#include <deque>
#include <functional>
#include <optional>

#include "core/result.hpp"

namespace corvane {

class maximize_sequence {
 public:
  // The window as the sequence needs it; the GTK host implements it, tests use a fake.
  class window {
   public:
    virtual ~window() = default;
    // The state the window system last reported.
    virtual bool maximized() = 0;
    // Asks the window system to maximize or restore; on_state() follows when it has.
    virtual void request(bool maximize) = 0;
    // One time-out at a time: on_timeout() once it runs out, unless stopped first.
    virtual void start_timer() = 0;
    virtual void stop_timer() = 0;
  };

  using done_fn = std::function<void(result<bool>)>;

  explicit maximize_sequence(window& target) : m_window(target) {}
  maximize_sequence(const maximize_sequence&) = delete;
  maximize_sequence& operator=(const maximize_sequence&) = delete;

  // Flips the state the earlier toggles leave behind; `done` gets the state this toggle
  // produced, once the window system has applied it (or the time-out has run out).
  void toggle(done_fn done);
  // The window system reports a new state.
  void on_state(bool maximized);
  void on_timeout();
  // Answers every waiting toggle with `error` (the window has gone).
  void fail_all(const std::string& error);

  // The state once every waiting toggle has been applied; none when nothing waits.
  std::optional<bool> pending_state() const;

 private:
  struct waiter {
    bool target;
    done_fn done;
  };

  void start_next();
  void finish(result<bool> outcome);

  window& m_window;
  std::deque<waiter> m_waiting;
  bool m_applying = false;  // the front waiter's request is with the window system
  bool m_starting = false;  // inside start_next(): a reply that toggles again only queues
};

}  // namespace corvane
