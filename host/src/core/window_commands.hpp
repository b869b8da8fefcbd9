#pragma once
// The window buttons' commands: thin calls into the host's window.
#include "core/command.hpp"

namespace corvane {

void minimize_window_command(HostContext& host, const Json& args, Reply reply);
void toggle_maximize_window_command(HostContext& host, const Json& args, Reply reply);
void toggle_maximize_window_state_probe_command(HostContext& host, const Json& args, Reply reply);
void close_window_command(HostContext& host, const Json& args, Reply reply);

}  // namespace corvane
