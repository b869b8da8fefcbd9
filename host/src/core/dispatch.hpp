#pragma once
// The one table of commands the page can call, and the argument helpers whose texts
// every command shares.
#include <span>
#include <string>
#include <string_view>

#include "core/command.hpp"

namespace corvane {

// The host's own commands (vault, window and secret protection).
std::span<const command> host_commands();

// Looks a name up in the host's table, then in the updater's. Exact, case-sensitive.
const command* find_command(std::string_view name);

// Runs the named command; unknown names reject with "Command NAME not found".
// Handlers that throw reject with the exception's text.
void dispatch(host_context& host, std::string_view name, const json& args, reply_fn reply);

// "invalid args `KEY` for command `COMMAND`: REASON"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);

// The member `key` of `args`, or the missing-key rejection text.
result<const json*> required_arg(const json& args, std::string_view command, std::string_view key);

// Reads a boolean argument; other types reject with the JSON reader's description.
result<bool> bool_arg(const json& args, std::string_view command, std::string_view key);

// The JSON reader's words for a value of the wrong type, e.g.
// `invalid type: string "true", expected a boolean`.
std::string invalid_type(const json& value, std::string_view expected);

}  // namespace corvane
