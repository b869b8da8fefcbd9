// The vault file reader: any bytes give a record or a failure text, never a crash; a record
// that reads is written and read back unchanged.
#include "fuzz_check.hpp"
#include "vault/vault.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  auto record = parse_vault_text(fuzz::as_text(data, size));
  if (!record) {
    FUZZ_CHECK(!record.error().empty());
    return 0;
  }
  std::string text = format_vault_text(*record);
  auto again = parse_vault_text(text);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *record);
  FUZZ_CHECK(format_vault_text(*again) == text);
  return 0;
}
