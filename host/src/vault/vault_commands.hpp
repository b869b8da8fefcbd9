#pragma once
// The three vault commands of the bridge.
#include "core/command.hpp"

namespace corvane {

void load_session_vault_command(host_context& host, const json& args, reply_fn reply);
void save_session_vault_command(host_context& host, const json& args, reply_fn reply);
void clear_session_vault_command(host_context& host, const json& args, reply_fn reply);

}  // namespace corvane
