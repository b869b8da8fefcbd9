#pragma once
// The five updater commands the page's updater panel calls, and the start-up check.
#include <filesystem>
#include <optional>

#include "core/command.hpp"
#include "core/result.hpp"

namespace corvane {

// The updater settings in force, as the panel shows them.
void load_desktop_updater_settings_command(host_context& host, const json& args, reply_fn reply);
// {payload}: saves the panel's settings and answers the settings in force.
void save_desktop_updater_settings_command(host_context& host, const json& args, reply_fn reply);
void reset_desktop_updater_settings_command(host_context& host, const json& args, reply_fn reply);
// Asks the feed (off the main thread) and answers what it offers, and whether that version
// failed to start on this computer before (`failed_before`).
void check_desktop_update_command(host_context& host, const json& args, reply_fn reply);
// {retryFailed?}: downloads, verifies and installs the offered version, then restarts into it.
// A version that failed to start here before is installed only with retryFailed.
void install_desktop_update_command(host_context& host, const json& args, reply_fn reply);

// Runs the check (and, when switched on, the install) that the saved settings ask for at
// start-up, on a worker thread. Call on the main thread once the window is shown. A newer
// version it does not install is announced to the page as "desktop-update-available"
// ({version, current_version, notes, pub_date}) once the page is ready.
void start_launch_update_check(host_context& host);

// Before the window opens: installs the version the launch check left staged beside the
// program, when the running program has shown its page before (it is kept as the previous
// version), and watches the new version's first start from this process (see
// relaunch_updated). None when nothing was installed: the caller goes on to open its window.
// Otherwise the caller ends with the answer (the new version runs on, or nothing could start).
std::optional<status> start_staged_update(char* const argv[]);

// After an install from the panel, once the window has gone: starts the new version and watches
// its first start; a version that does not reach its page is remembered as failed and the
// previous one is put back.
status relaunch_after_update(const std::filesystem::path& executable, char* const argv[]);

// The page has made its first call: tells a program waiting for this version to come up
// (after an update), and delivers what the launch check held for the page. Main thread.
void page_ready(host_context& host);

}  // namespace corvane
