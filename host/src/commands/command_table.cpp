/*
 * Holds the commands the page can call in one constant table and routes a call by name to its
 * handler. A call passes through three steps in dispatch: the name lookup, a check that each
 * argument the entry lists is present, and the handler itself. A failure at any step becomes a
 * rejection through the same reply callback.
 */
#include "commands/command_table.hpp"

#include <exception>

#include "core/command_args.hpp"
#include "core/window_commands.hpp"
#include "protect/protect_commands.hpp"
#include "updater/updater_commands.hpp"
#include "vault/vault_commands.hpp"

namespace corvane {

namespace {

// Argument names are the page's: a unit test holds this table against the page's HostCommandArgs.
constexpr std::string_view kPayload[] = {"payload"};
constexpr std::string_view kPreserveDeviceId[] = {"preserveDeviceId"};
constexpr std::string_view kText[] = {"text"};

// The middle field is checked for presence only; the type of an argument is left to the handler.
constexpr command kCommands[] = {
    {"load_session_vault", {}, load_session_vault_command},
    {"save_session_vault", kPayload, save_session_vault_command},
    {"clear_session_vault", kPreserveDeviceId, clear_session_vault_command},
    {"minimize_window", {}, minimize_window_command},
    {"toggle_maximize_window", {}, toggle_maximize_window_command},
    {"toggle_maximize_window_state_probe", {}, toggle_maximize_window_state_probe_command},
    {"close_window", {}, close_window_command},
    {"protect_secret", kText, protect_secret_command},
    {"unprotect_secret", kText, unprotect_secret_command},
    {"load_desktop_updater_settings", {}, load_desktop_updater_settings_command},
    {"save_desktop_updater_settings", kPayload, save_desktop_updater_settings_command},
    {"reset_desktop_updater_settings", {}, reset_desktop_updater_settings_command},
    {"check_desktop_update", {}, check_desktop_update_command},
    {"install_desktop_update", {}, install_desktop_update_command},
};

}  // namespace

std::span<const command> command_table() { return kCommands; }

const command* find_command(std::string_view name) {
  for (const auto& entry : kCommands) {
    // Points into the constant table, so it stays valid for the whole run.
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

void dispatch(host_context& host, std::string_view name, const json& args, reply_fn reply) {
  const command* found = find_command(name);
  if (!found) {
    reply(fail("Command " + std::string(name) + " not found"));
    return;
  }
  // Stops at the first missing key, before the handler has done anything. Calling
  // save_session_vault with {} rejects with "invalid args `payload` for command
  // `save_session_vault`: command save_session_vault missing required key payload".
  for (std::string_view key : found->args) {
    if (auto present = required_arg(args, name, key); !present) {
      reply(fail(present.error()));
      return;
    }
  }
  // A handler that throws has not replied yet; the page still gets an answer.
  try {
    // Passes a copy of reply, so the catch below still has a callable one. Only what is thrown
    // before run returns is caught here.
    found->run(host, args, reply);
  } catch (const std::exception& e) {
    reply(fail(e.what()));
  }
}

}  // namespace corvane
