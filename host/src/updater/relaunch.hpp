#pragma once
// Starting a freshly installed version, and putting the previous one back when the new one
// does not come up.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.hpp"

namespace corvane::updater {

// The new version finds the pipe to report on through this variable.
inline constexpr std::string_view kReadyFdVariable = "CORVANE_UPDATE_READY_FD";
// How long a new version may take to show its page before the previous one is put back.
inline constexpr std::chrono::seconds kReadyTimeLimit{60};

// Runs in the program that installed the update, once its window has gone (or, for an update
// staged at launch, before it opens one): starts `executable` (the new version) with `argv` and
// waits until it reports that its page is ready; then returns (the caller ends, the new version
// goes on). If the new version ends first, or stays silent past `limit`, it is stopped,
// `not_ready` is called, the previous version kept beside it (previous_executable(), which stays)
// is copied back in its place and started in this process's place: the call does not return
// then. A failure is returned only when neither could be started; a previous version that is not
// a program for this computer is not put back.
status relaunch_updated(const std::filesystem::path& executable, char* const argv[],
                        std::chrono::milliseconds limit = kReadyTimeLimit,
                        const std::function<void()>& not_ready = nullptr);

// Copies previous_executable() over `executable`, only when it is an ELF program for this
// computer. Says on the standard error stream what it did.
status put_back_previous(const std::filesystem::path& executable);

// In a program started that way: tells the program that started it that the page is ready.
// Does nothing in a program started otherwise. Call once (the pipe is closed afterwards).
void report_page_ready();

}  // namespace corvane::updater
