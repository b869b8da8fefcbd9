// The lifeline between worker threads and the main thread: posts after shutdown are
// dropped, and the host can wait for its workers.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>

#include "core/lifeline.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// The main loop: a queue the test drains by hand.
struct main_queue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  void run_all() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
  }
};

std::shared_ptr<lifeline> make_lifeline(const std::shared_ptr<main_queue>& queue) {
  return std::make_shared<lifeline>([queue](std::function<void()> task) {
    std::lock_guard lock(queue->mutex);
    queue->tasks.push_back(std::move(task));
  });
}

TEST(lifeline, TasksRunOnTheMainThreadUntilShutdownThenAreDropped) {
  auto queue = std::make_shared<main_queue>();
  auto life = make_lifeline(queue);
  int ran = 0;
  life->post([&] { ++ran; });
  life->post([&] { ++ran; });
  EXPECT_EQ(ran, 0);
  queue->run_all();
  EXPECT_EQ(ran, 2);

  // Posted before the shutdown but not yet run, and posted after: both dropped.
  life->post([&] { ++ran; });
  life->shut_down();
  life->post([&] { ++ran; });
  queue->run_all();
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(life->shutting_down());
}

TEST(lifeline, WorkersAreCountedAndSeeTheShutdown) {
  auto queue = std::make_shared<main_queue>();
  auto life = make_lifeline(queue);
  std::promise<void> started;
  std::atomic<bool> posted_late{false};
  life->start_worker([life, &started, &posted_late] {
    started.set_value();
    while (!life->shutting_down()) std::this_thread::sleep_for(1ms);
    life->post([&posted_late] { posted_late = true; });
  });
  started.get_future().wait();
  EXPECT_FALSE(life->wait_for_workers(50ms));

  life->shut_down();
  EXPECT_TRUE(life->wait_for_workers(10s));
  queue->run_all();
  EXPECT_FALSE(posted_late);
}

}  // namespace
