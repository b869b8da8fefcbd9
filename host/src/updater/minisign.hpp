#pragma once
// Verification of minisign signatures (Ed25519), the format update packages are signed in.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace corvane::updater {

struct minisign_public_key {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct minisign_signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// Accepts the base64 of the key file's two-line text (the form settings hold), the
// two-line text itself, or the bare key line.
result<minisign_public_key> parse_minisign_public_key(std::string_view text);

// The key ID as minisign shows it ("F173613AE95D6113").
std::string key_id_text(const minisign_public_key& key);

// Accepts the base64 of the .minisig file's text (the form feeds carry) or the text itself.
result<minisign_signature> parse_minisign_signature(std::string_view text);

status verify_minisign(const minisign_public_key& key, const minisign_signature& sig,
                       std::span<const std::uint8_t> message);

}  // namespace corvane::updater
