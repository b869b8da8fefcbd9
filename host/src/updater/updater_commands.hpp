#pragma once
// The five updater commands the page's updater panel calls, and the start-up check.
#include "core/command.hpp"

namespace corvane {

// The updater settings in force, as the panel shows them.
void load_desktop_updater_settings_command(host_context& host, const json& args, reply_fn reply);
// {payload}: saves the panel's settings and answers the settings in force.
void save_desktop_updater_settings_command(host_context& host, const json& args, reply_fn reply);
void reset_desktop_updater_settings_command(host_context& host, const json& args, reply_fn reply);
// Asks the feed (off the main thread) and answers what it offers.
void check_desktop_update_command(host_context& host, const json& args, reply_fn reply);
// Downloads, verifies and installs the offered version, then restarts into it.
void install_desktop_update_command(host_context& host, const json& args, reply_fn reply);

// Runs the check (and, when switched on, the install) that the saved settings ask for at
// start-up, on a worker thread. Call on the main thread once the window is shown. A newer
// version it does not install is announced to the page as "desktop-update-available"
// ({version, current_version, notes, pub_date}) once the page is ready.
void start_launch_update_check(host_context& host);

// The page has made its first call: tells a program waiting for this version to come up
// (after an update), and delivers what the launch check held for the page. Main thread.
void page_ready(host_context& host);

}  // namespace corvane
