#pragma once
// Starting a freshly installed version, and putting the previous one back when the new one
// does not come up.
#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace corvane::updater {

// The new version finds the pipe to report on through this variable.
inline constexpr std::string_view kReadyFdVariable = "CORVANE_UPDATE_READY_FD";
// How long a new version may take to show its page before the previous one is put back.
inline constexpr std::chrono::seconds kReadyTimeLimit{60};

// Runs in the program that installed the update, once its window has gone: starts
// `executable` (the new version) with `argv` and waits until it reports that its page is
// ready; then returns (the caller ends, the new version goes on). If the new version ends
// first, or stays silent past `limit`, it is stopped, the previous version kept beside it
// (previous_executable()) is put back, and that is started in this process's place: the call
// does not return then. A failure is returned only when neither could be started.
status relaunch_updated(const std::filesystem::path& executable, char* const argv[],
                        std::chrono::milliseconds limit = kReadyTimeLimit);

// In a program started that way: tells the program that started it that the page is ready.
// Does nothing in a program started otherwise. Call once (the pipe is closed afterwards).
void report_page_ready();

}  // namespace corvane::updater
