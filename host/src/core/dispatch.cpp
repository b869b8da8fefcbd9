/*
 * Finds a command by name, first in this table and then in the updater's own, and runs its handler
 * with the page's arguments. The lookup and a thrown exception are the two places where dispatch
 * itself rejects; checking arguments is left to the handlers. The argument helpers further down
 * build the rejection texts: required_arg finds the member, bool_arg adds the type check, and both
 * word their errors through invalid_args.
 */
#include "core/dispatch.hpp"

#include <exception>

#include "core/window_commands.hpp"
#include "protect/protect_commands.hpp"
#include "updater/updater_commands.hpp"
#include "vault/vault_commands.hpp"

namespace corvane {

namespace {

// Names are compared exactly, including case. The updater's commands are not listed here;
// find_command reaches them through updater_commands().
constexpr command kCommands[] = {
    {"load_session_vault", load_session_vault_command},
    {"save_session_vault", save_session_vault_command},
    {"clear_session_vault", clear_session_vault_command},
    {"minimize_window", minimize_window_command},
    {"toggle_maximize_window", toggle_maximize_window_command},
    {"toggle_maximize_window_state_probe", toggle_maximize_window_state_probe_command},
    {"close_window", close_window_command},
    {"protect_secret", protect_secret_command},
    {"unprotect_secret", unprotect_secret_command},
};

// Returns a pointer into the table's own storage rather than a copy, so the storage behind the
// span must outlive the result. A linear scan, where the first of two equal names would win.
const command* find_in(std::span<const command> table, std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Signed and unsigned integers read the same, so 5 and -5 both come out as "integer" with the
// number in backticks. A string keeps the quotes and escapes that dump() writes, which sets the
// text "true" apart from the boolean.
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

std::span<const command> host_commands() { return kCommands; }

// The host's table is searched first, so a name present in both would resolve to the host's
// handler. Null means neither has it.
const command* find_command(std::string_view name) {
  if (const auto* found = find_in(host_commands(), name)) return found;
  if (const auto* found = find_in(updater_commands(), name)) return found;
  return nullptr;
}

void dispatch(host_context& host, std::string_view name, const json& args, reply_fn reply) {
  const command* found = find_command(name);
  if (!found) {
    reply(fail("Command " + std::string(name) + " not found"));
    return;
  }
  // A handler that throws has not replied yet; the page still gets an answer.
  try {
    // The handler gets its own copy of reply; moving it in would leave the catch block without a
    // callback to answer with. An exception thrown later, in work the handler has posted or
    // started elsewhere, does not arrive here.
    found->run(host, args, reply);
  } catch (const std::exception& e) {
    reply(fail(e.what()));
  }
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

// Presence is all that counts: {"payload": null} yields a pointer to the null value, while an
// array or a bare string as args rejects as a missing key. The pointer is into args and ends with
// it.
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
  // The value is two dereferences away, through the result and then the pointer it holds. Checking
  // the type first keeps get<bool>() from throwing a library error in place of this text.
  if (!(*value)->is_boolean()) return fail(invalid_args(command, key, invalid_type(**value, "a boolean")));
  return (*value)->get<bool>();
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

}  // namespace corvane
