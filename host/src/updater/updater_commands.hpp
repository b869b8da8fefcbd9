#pragma once
// The five updater commands the page's updater panel calls, and the start-up check.
#include <span>

#include "core/command.hpp"

namespace corvane {

std::span<const command> updater_commands();

// Runs the check (and, when switched on, the install) that the saved settings ask for at
// start-up, on a worker thread. Call on the main thread once the window is shown. A newer
// version it does not install is announced to the page as "desktop-update-available"
// ({version, current_version, notes, pub_date}) once the page is ready.
void start_launch_update_check(host_context& host);

// The page has made its first call: tells a program waiting for this version to come up
// (after an update), and delivers what the launch check held for the page. Main thread.
void page_ready(host_context& host);

}  // namespace corvane
