#pragma once
// Note for command authors (updater): the methods below are stable. Added since the first
// version, with defaults so existing fakes keep compiling:
//   - restart_after_exit(): start the program again once the window has closed.
//   - the per-user folder is corvane::app_data_dir() in core/user_dirs.hpp (the vault's
//     folder), not a method here, so plain code can use it without a HostContext.
//   - lifeline(): what a worker thread keeps instead of the HostContext (see below).
// Argument helpers with the shared rejection texts are in core/dispatch.hpp.
//
// The contract between the bridge and the command handlers. Handlers know nothing of
// GTK or WebKit; what they need of the window and the event loop comes through HostContext.
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "core/json.hpp"
#include "core/lifeline.hpp"
#include "core/result.hpp"

namespace corvane {

// The platform services a command may use. The GTK implementation lives in the
// platform layer; tests use a fake.
class HostContext {
 public:
  virtual ~HostContext() = default;

  virtual Status minimize_window() = 0;
  // Answers the maximized state once the window system has applied the change.
  virtual void toggle_maximize_window(std::function<void(Result<bool>)> done) = 0;
  virtual Result<bool> is_window_maximized() = 0;
  virtual Status close_window() = 0;

  // Runs `task` on the main thread (safe to call from any thread while the host exists).
  virtual void post_to_main(std::function<void()> task) = 0;
  // Worker threads keep this rather than the host, which may be gone before they end:
  // posts through it are dropped once the host shuts down, and the host waits (briefly)
  // for the workers it started. The default suits hosts that outlive every worker (tests).
  virtual std::shared_ptr<Lifeline> lifeline() {
    if (!m_lifeline) {
      m_lifeline = std::make_shared<Lifeline>([this](std::function<void()> task) { post_to_main(std::move(task)); });
    }
    return m_lifeline;
  }
  // Delivers an event to the page's listeners of `name` (main thread only).
  virtual void emit_event(std::string_view name, const Json& payload) = 0;

  // Asks the host to start the same executable again after its window has closed and
  // the event loop has ended (an installed update takes effect that way). Call
  // close_window() afterwards to end this run.
  virtual Status restart_after_exit() { return fail("Restarting is not supported here."); }

 private:
  std::shared_ptr<Lifeline> m_lifeline;
};

// Called exactly once, on the main thread, with the command's answer or rejection text.
using Reply = std::function<void(Result<Json>)>;

struct Command {
  std::string_view name;
  void (*run)(HostContext& host, const Json& args, Reply reply);
};

}  // namespace corvane
