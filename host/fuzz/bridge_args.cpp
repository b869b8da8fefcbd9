// What the bridge reads from the page: the call's JSON text, then the arguments each command
// decodes from it. Bounded nesting, no crash, and what reads prints back the same.
#include "core/command_args.hpp"
#include "fuzz_check.hpp"
#include "vault/vault.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  auto message = parse_json(fuzz::as_text(data, size));
  if (!message) return 0;
  FUZZ_CHECK(fuzz::depth(*message) <= kMaxJsonDepth);
  std::string longer(fuzz::as_text(data, size));
  longer += 'x';
  FUZZ_CHECK(!parse_json(longer).ok());

  // Round trip: what reads is printed and read again to the same value.
  std::string printed = message->dump(-1, ' ', false, json::error_handler_t::replace);
  auto again = parse_json(printed);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->dump(-1, ' ', false, json::error_handler_t::replace) == printed);

  // The argument decoders every command uses.
  const json& args = message->is_object() && message->contains("args") ? (*message)["args"] : *message;
  (void)bool_arg(args, "clear_session_vault", "preserveDeviceId");
  if (auto payload = required_arg(args, "save_session_vault", "payload")) {
    if (auto record = vault_from_json(**payload)) {
      // A record the page may save prints within the vault's layout and reads back.
      auto back = parse_vault_text(format_vault_text(*record));
      FUZZ_CHECK(back.ok());
      FUZZ_CHECK(*back == *record);
    }
  }
  return 0;
}
