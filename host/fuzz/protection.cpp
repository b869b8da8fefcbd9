// Protection at rest: any text seals and opens back to itself; any other text fails to
// open (never opens to something), whatever it holds.
#include "fuzz_check.hpp"
#include "protect/protect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::protect;
  static const secret_key key = [] {
    secret_key file_key{};
    file_key.fill(7);
    return derive_key(file_key, "fuzz-machine");
  }();
  std::string_view text = corvane::fuzz::as_text(data, size);

  auto sealed = seal(key, text);
  FUZZ_CHECK(sealed.ok());
  auto opened = open(key, *sealed);
  FUZZ_CHECK(opened.ok());
  FUZZ_CHECK(*opened == text);

  // The input as a sealed text: a forgery would have to get past the authentication tag.
  FUZZ_CHECK(!open(key, text).ok());
  return 0;
}
