/*
 * Answers the page's load, save and clear calls, going to the vault file each time. The reply is
 * the resulting record with its token in plain form, and save and clear send it only after the
 * write has succeeded. The first failure that matters is replied as an error and ends the command,
 * so every path replies exactly once.
 */
#include "vault/vault_commands.hpp"

#include "core/command_args.hpp"
#include "vault/vault.hpp"

namespace corvane {

void load_session_vault_command(host_context&, const json&, reply_fn reply) {
  auto record = read_vault();
  if (!record) return reply(fail(record.error()));
  reply(vault_to_json(*record));
}

void save_session_vault_command(host_context&, const json& args, reply_fn reply) {
  constexpr std::string_view command = "save_session_vault";
  auto payload = required_arg(args, command, "payload");
  if (!payload) return reply(fail(payload.error()));
  auto record = vault_from_json(**payload);
  if (!record) return reply(fail(invalid_args(command, "payload", record.error())));
  if (auto written = write_vault(*record); !written) return reply(fail(written.error()));
  reply(vault_to_json(*record));
}

void clear_session_vault_command(host_context&, const json& args, reply_fn reply) {
  auto preserve = bool_arg(args, "clear_session_vault", "preserveDeviceId");
  if (!preserve) return reply(fail(preserve.error()));
  // An unreadable vault still clears: the point is to end up signed out.
  auto stored = read_vault();
  session_vault_payload cleared;
  // With an unreadable vault there is no id to keep, so device_id ends up empty even when
  // preserveDeviceId is set.
  if (*preserve && stored) cleared.device_id = stored->device_id;
  if (auto written = write_vault(cleared); !written) return reply(fail(written.error()));
  reply(vault_to_json(cleared));
}

}  // namespace corvane
