#pragma once
// What the updater keeps while the program runs. The host owns one and hands it to the
// updater's commands through host_context::updater_state(); tests make their own.
#include <atomic>
#include <optional>

#include "core/json.hpp"

namespace corvane::updater {

struct run_state {
  // Set while an install runs; cleared by whichever thread ends it.
  std::atomic<bool> installing{false};
  // Main thread only: whether the page has made its first call, and the launch check's finding
  // held until then (an event sent to a page still loading would be lost).
  bool page_ready = false;
  std::optional<json> held_notice;
};

}  // namespace corvane::updater
