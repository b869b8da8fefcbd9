#include "core/lifeline.hpp"

#include <thread>

namespace corvane {

void lifeline::post(std::function<void()> task) {
  // The check happens on the main thread, where shut_down() is called, so a task never
  // starts after the host has begun to go away.
  m_schedule([self = shared_from_this(), task = std::move(task)] {
    if (!self->m_down) task();
  });
}

void lifeline::start_worker(std::function<void()> work) {
  {
    std::lock_guard lock(m_mutex);
    ++m_workers;
  }
  std::thread([self = shared_from_this(), work = std::move(work)]() mutable {
    work();
    work = nullptr;  // what the work held goes before the host is told it has ended
    std::lock_guard lock(self->m_mutex);
    if (--self->m_workers == 0) self->m_idle.notify_all();
  }).detach();
}

bool lifeline::wait_for_workers(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  return m_idle.wait_for(lock, limit, [this] { return m_workers == 0; });
}

}  // namespace corvane
