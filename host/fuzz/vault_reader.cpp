// The vault file reader: any bytes give a record or a failure text, never a crash; a record
// that reads is all the text holds, nests within the bound, and is written and read back
// unchanged.
#include "fuzz_check.hpp"
#include "vault/vault.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  auto record = parse_vault_text(fuzz::as_text(data, size));
  if (!record) {
    FUZZ_CHECK(!record.error().empty());
    return 0;
  }
  // Nothing may follow the record: a text that reads stops reading with anything after it.
  std::string longer(fuzz::as_text(data, size));
  longer += 'x';
  FUZZ_CHECK(!parse_vault_text(longer).ok());
  // The record itself is one level.
  FUZZ_CHECK(fuzz::depth(record->account_snapshot) < kMaxJsonDepth);

  std::string text = format_vault_text(*record);
  auto again = parse_vault_text(text);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *record);
  FUZZ_CHECK(format_vault_text(*again) == text);
  return 0;
}
