#pragma once
// Reading a command's arguments, with the rejection texts every command shares. Command
// handlers include this, never the command table.
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace corvane {

// "invalid args `KEY` for command `COMMAND`: REASON"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);

// The member `key` of `args`, or the missing-key rejection text.
result<const json*> required_arg(const json& args, std::string_view command, std::string_view key);

// Reads a boolean argument; other types reject with the JSON reader's description.
result<bool> bool_arg(const json& args, std::string_view command, std::string_view key);

// Reads a text argument; other types reject with the JSON reader's description.
result<std::string> string_arg(const json& args, std::string_view command, std::string_view key);

// The JSON reader's words for a value of the wrong type, e.g.
// `invalid type: string "true", expected a boolean`.
std::string invalid_type(const json& value, std::string_view expected);

}  // namespace corvane
