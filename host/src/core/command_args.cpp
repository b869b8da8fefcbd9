/*
 * Fetches members of a command's arguments object and words the rejection when one is missing or
 * has the wrong type. The typed readers go through required_arg first, pass its error on
 * unchanged, then check the type strictly, with no conversion.
 */
#include "core/command_args.hpp"

namespace corvane {

namespace {

// Scalars show their value and containers only their kind, so a large array or object is not
// echoed into the text.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string: return "string " + value.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

// Arguments that are not an object count as lacking the key, while a member that is present but
// null is found. The pointer refers into args, so it must not outlive it.
result<const json*> required_arg(const json& args, std::string_view command, std::string_view key) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return &*it;
  }
  std::string reason = "command ";
  reason.append(command).append(" missing required key ").append(key);
  return fail(invalid_args(command, key, reason));
}

result<bool> bool_arg(const json& args, std::string_view command, std::string_view key) {
  auto value = required_arg(args, command, key);
  if (!value) return fail(value.error());
  // The number 1 is not taken as true: it gives "invalid type: integer `1`, expected a boolean".
  if (!(*value)->is_boolean()) return fail(invalid_args(command, key, invalid_type(**value, "a boolean")));
  return (*value)->get<bool>();
}

result<std::string> string_arg(const json& args, std::string_view command, std::string_view key) {
  auto value = required_arg(args, command, key);
  if (!value) return fail(value.error());
  if (!(*value)->is_string()) return fail(invalid_args(command, key, invalid_type(**value, "a string")));
  return (*value)->get<std::string>();
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

}  // namespace corvane
