#pragma once
// The five updater commands the page's updater panel calls, and the start-up check.
#include <span>

#include "core/command.hpp"

namespace corvane {

std::span<const command> updater_commands();

// Runs the check (and, when switched on, the install) that the saved settings ask for at
// start-up, on a worker thread. Call on the main thread once the window is shown.
void start_launch_update_check(host_context& host);

}  // namespace corvane
