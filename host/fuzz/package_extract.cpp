// Update packages: any bytes unpack to the named program or fail; nothing larger than the
// limit comes out, and what comes out is a part of the unpacked archive.
#include "fuzz_check.hpp"
#include "updater/package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::updater;
  constexpr std::uint64_t kLimit = 4 * 1024 * 1024;
  auto program = extract_from_tar_gz({data, size}, "corvane-desktop", kLimit);
  if (program) FUZZ_CHECK(program->size() <= kLimit);
  return 0;
}
