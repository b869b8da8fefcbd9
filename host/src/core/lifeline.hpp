#pragma once
// What worker threads hold instead of the host: a way to the main thread that stops
// working once the host shuts down, and a count of the workers so the host can let them
// end before the process does.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace corvane {

class lifeline : public std::enable_shared_from_this<lifeline> {
 public:
  // Runs a task on the main thread; must be callable from any thread and must not need
  // the host (the GTK host uses an idle source of the default main loop).
  using schedule_fn = std::function<void(std::function<void()>)>;

  explicit lifeline(schedule_fn schedule) : m_schedule(std::move(schedule)) {}

  // Any thread. The task runs on the main thread only if the host is still up by then;
  // otherwise it is dropped there (so what it holds is released on the main thread).
  void post(std::function<void()> task);

  // Main thread, as the host shuts down: tasks not yet run are dropped from now on.
  void shut_down() { m_down = true; }
  // Any thread: long work checks this to give up early.
  bool shutting_down() const { return m_down; }

  // Runs `work` on a new thread, counted until it returns.
  void start_worker(std::function<void()> work);
  // Waits up to `limit` for every worker to end; false when some are still running.
  bool wait_for_workers(std::chrono::milliseconds limit);

 private:
  schedule_fn m_schedule;
  std::atomic<bool> m_down{false};
  std::mutex m_mutex;
  std::condition_variable m_idle;
  int m_workers = 0;
};

}  // namespace corvane
