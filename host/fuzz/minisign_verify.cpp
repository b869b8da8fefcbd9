// Signature checks: the input is a .minisig text, optionally followed by a line "--" and
// the signed bytes (the fixture package otherwise). Any input parses or fails cleanly, and
// nothing verifies under the signer's key but the two real signatures of the real package.
#include <string>

#include "fuzz_check.hpp"
#include "updater/minisign.hpp"

namespace {

// host/tests/updater/fixtures: signer.pub, package.bin and its two signatures.
constexpr std::string_view kSignerKey =
    "untrusted comment: minisign public key 3F6046AC7DB08999\n"
    "RWSZibB9rEZgP77H48/Y6MORHCw2glKVKC/Zxi+i7HkqgdU+yoLQZu6M\n";
constexpr std::string_view kPackage = "Corvane Desktop update package fixture\n";
constexpr std::string_view kPrehashedComment = "timestamp:1765000000\tfile:package.bin\tprehashed";
constexpr std::string_view kLegacyComment = "timestamp:1765000000\tfile:package.bin\tlegacy";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::updater;
  std::string_view input = corvane::fuzz::as_text(data, size);
  std::string_view signature_text = input, message = kPackage;
  if (auto cut = input.find("\n--\n"); cut != std::string_view::npos) {
    signature_text = input.substr(0, cut + 1);
    message = input.substr(cut + 4);
  }
  (void)parse_minisign_public_key(input);

  static const minisign_public_key signer = *parse_minisign_public_key(kSignerKey);
  auto signature = parse_minisign_signature(signature_text);
  if (!signature) return 0;
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  if (!verify_minisign(signer, *signature, bytes)) return 0;
  // No wrong accepts.
  FUZZ_CHECK(message == kPackage);
  FUZZ_CHECK(signature->trusted_comment == (signature->prehashed ? kPrehashedComment : kLegacyComment));
  return 0;
}
