// Feed dates: any text gives a time or a failure; a time that reads, printed in the host's
// own form, reads back to the same second.
#include "fuzz_check.hpp"
#include "updater/rfc3339.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::updater;
  auto when = parse_rfc3339(corvane::fuzz::as_text(data, size));
  if (!when) return 0;
  std::string printed = format_iso8601_utc(*when);
  auto again = parse_rfc3339(printed);
  // Years before 0 or after 9999 (an offset can reach them) have no RFC 3339 text.
  if (printed.size() == 20 && printed[0] != '-') {
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(*again == *when);
  }
  return 0;
}
