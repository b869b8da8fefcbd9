#pragma once
// The window buttons' commands: thin calls into the host's window.
#include "core/command.hpp"

namespace corvane {

void minimize_window_command(host_context& host, const json& args, reply_fn reply);
void toggle_maximize_window_command(host_context& host, const json& args, reply_fn reply);
void toggle_maximize_window_state_probe_command(host_context& host, const json& args, reply_fn reply);
void close_window_command(host_context& host, const json& args, reply_fn reply);

}  // namespace corvane
