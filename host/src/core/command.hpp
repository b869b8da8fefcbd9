#pragma once
// The contract between the bridge and the command handlers. Handlers know nothing of
// GTK or WebKit; what they need of the window and the event loop comes through host_context.
// Argument helpers with the shared rejection texts are in core/command_args.hpp; the per-user
// folder is app_data_dir() in core/user_dirs.hpp.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/lifeline.hpp"
#include "core/result.hpp"

namespace corvane {

namespace updater {
struct run_state;
}

// What the person is asked before an update signed with a key of this device's settings is
// installed: both keys' IDs as minisign shows them (empty when a key is missing or unreadable).
struct update_key_question {
  std::string builtin_key_id;
  std::string settings_key_id;
};

// The platform services a command may use. The GTK implementation lives in the
// platform layer; tests use a fake.
class host_context {
 public:
  virtual ~host_context() = default;

  virtual status minimize_window() = 0;
  // Answers the maximized state once the window system has applied the change.
  virtual void toggle_maximize_window(std::function<void(result<bool>)> done) = 0;
  virtual result<bool> is_window_maximized() = 0;
  virtual status close_window() = 0;

  // Runs `task` on the main thread (safe to call from any thread while the host exists).
  virtual void post_to_main(std::function<void()> task) = 0;
  // Worker threads keep this rather than the host, which may be gone before they end:
  // posts through it are dropped once the host shuts down, and the host waits (briefly)
  // for the workers it started. The default suits hosts that outlive every worker (tests).
  virtual std::shared_ptr<lifeline> worker_lifeline() {
    if (!m_lifeline) {
      m_lifeline = std::make_shared<lifeline>([this](std::function<void()> task) { post_to_main(std::move(task)); });
    }
    return m_lifeline;
  }
  // Delivers an event to the page's listeners of `name` (main thread only).
  virtual void emit_event(std::string_view name, const json& payload) = 0;

  // The updater's run-time state, one per host (updater/run_state.hpp). Its workers hold it
  // rather than the host, which may be gone before they end.
  virtual std::shared_ptr<updater::run_state> updater_state() = 0;

  // Asks the host to start the same executable again after its window has closed and
  // the event loop has ended (an installed update takes effect that way). Call
  // close_window() afterwards to end this run.
  virtual status restart_after_exit() { return fail("Restarting is not supported here."); }

  // Asks the person, in a dialog of the host's own (out of the page's reach), whether to
  // install an update signed with a key other than the one built into the program. `answer`
  // runs once on the main thread. Hosts that cannot ask refuse.
  virtual void confirm_update_key(const update_key_question& question, std::function<void(bool)> answer) {
    (void)question;
    answer(false);
  }

 private:
  std::shared_ptr<lifeline> m_lifeline;
};

// Called exactly once, on the main thread, with the command's answer or rejection text.
using reply_fn = std::function<void(result<json>)>;

struct command {
  std::string_view name;
  // The members of the arguments object the command requires (the page's names).
  std::span<const std::string_view> args;
  void (*run)(host_context& host, const json& args, reply_fn reply);
};

}  // namespace corvane
