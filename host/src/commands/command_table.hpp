#pragma once
// The one table of commands the page can call. It sits above the parts whose commands it
// lists (vault, secret protection, window, updater); none of them includes it.
#include <span>
#include <string_view>

#include "core/command.hpp"

namespace corvane {

// Every command the page can call, with the arguments each requires.
std::span<const command> command_table();

// Looks a name up in the table. Exact, case-sensitive.
const command* find_command(std::string_view name);

// Runs the named command; unknown names reject with "Command NAME not found", a missing
// argument with the missing-key text. Handlers that throw reject with the exception's text.
void dispatch(host_context& host, std::string_view name, const json& args, reply_fn reply);

}  // namespace corvane
