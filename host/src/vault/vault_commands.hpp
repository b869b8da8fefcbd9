#pragma once
// The three vault commands of the bridge.
#include "core/command.hpp"

namespace corvane {

void load_session_vault_command(HostContext& host, const Json& args, Reply reply);
void save_session_vault_command(HostContext& host, const Json& args, Reply reply);
void clear_session_vault_command(HostContext& host, const Json& args, Reply reply);

}  // namespace corvane
