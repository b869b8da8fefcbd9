// Download names: whatever the page suggests becomes one plain, visible file name of at most
// 200 bytes, without separators or control characters, cut only between characters.
#include <filesystem>

#include "core/downloads.hpp"
#include "fuzz_check.hpp"

namespace {

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  std::string_view suggested = fuzz::as_text(data, size);
  std::string name = plain_file_name(suggested);
  FUZZ_CHECK(!name.empty());
  FUZZ_CHECK(name.size() <= kMaxFileNameBytes);
  FUZZ_CHECK(name.front() != '.');
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F && c != '/' && c != '\\');
  }
  if (valid_utf8(suggested)) FUZZ_CHECK(valid_utf8(name));

  // The free name stays in the folder.
  auto path = free_download_path("/downloads", name, [](const std::filesystem::path&) { return false; });
  FUZZ_CHECK(path.parent_path() == "/downloads");
  return 0;
}
