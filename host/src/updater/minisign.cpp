/*
 * Reads minisign public keys and signatures from text and checks a message against them with
 * libsodium. Both parsers first remove an optional outer base64 layer, then split the text into
 * lines and cut the decoded bytes at fixed offsets. Verification compares the key IDs, then checks
 * the signature over the message, then the global signature over the trusted comment, and stops at
 * the first failure. The parsers and the verifier start libsodium themselves, so callers need no
 * setup call.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace corvane::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init() returns 1 when it has already run, so repeated calls count as success.
bool ensure_sodium() { return sodium_init() >= 0; }

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  text = trim(text);
  // Three bytes for each four characters, plus three for an unfinished group: a 56-character key
  // line gets 45 bytes, of which 42 are used.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can stop at a character it cannot decode and still report
  // success; comparing that pointer with the text's end rejects trailing rubbish.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// The views point into `text`, so the string behind it must outlive them; the parsers keep
// `unwrapped` in a local for this. A final newline adds no empty line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The settings and the feed carry base64 of a text file; people also paste the text.
std::string unwrap_text(std::string_view text) {
  text = trim(text);
  if (text.starts_with(kUntrusted)) return std::string(text);
  // A bare key line is itself valid base64, but does not decode to a comment line, so it falls
  // through and is returned unchanged.
  if (auto raw = base64_decode(text)) {
    std::string decoded(raw->begin(), raw->end());
    if (decoded.starts_with(kUntrusted)) return decoded;
  }
  return std::string(text);
}

std::string hex(std::span<const std::uint8_t> bytes) {
  // minisign prints key IDs as the little-endian 64-bit number in upper-case hex.
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Walks from the last byte: stored bytes 13 61 5D E9 3A 61 73 F1 give "F173613AE95D6113".
  for (size_t i = bytes.size(); i-- > 0;) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

std::string key_id_text(const minisign_public_key& key) { return hex(key.key_id); }

result<minisign_public_key> parse_minisign_public_key(std::string_view text) {
  if (!ensure_sodium()) return fail("The signature library could not be initialised.");
  std::string unwrapped = unwrap_text(text);
  auto all = lines(unwrapped);
  std::string_view key_line = trim(unwrapped);
  // A comment line with nothing after it leaves an empty key line, which then fails the length
  // check.
  if (!all.empty() && all[0].starts_with(kUntrusted)) key_line = all.size() > 1 ? trim(all[1]) : "";
  auto raw = base64_decode(key_line);
  // 42 bytes are 2 for the algorithm, 8 for the key ID and 32 for the key.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return fail("The updater public key is not a minisign public key.");
  minisign_public_key key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

result<minisign_signature> parse_minisign_signature(std::string_view text) {
  if (!ensure_sodium()) return fail("The signature library could not be initialised.");
  auto malformed = [] { return fail("The update signature is not a minisign signature."); };
  std::string unwrapped = unwrap_text(text);
  auto all = lines(unwrapped);
  if (all.size() < 4 || !all[0].starts_with(kUntrusted) || !all[2].starts_with(kTrusted)) return malformed();
  auto raw = base64_decode(all[1]);
  auto global = base64_decode(all[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key ID and 64 for the signature.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return malformed();
  minisign_signature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd')
    sig.prehashed = false;
  else if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
    sig.prehashed = true;
  else
    return fail("The update signature uses an unsupported algorithm.");
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
  // Taken without trimming, because the global signature covers the comment's exact bytes.
  sig.trusted_comment = std::string(all[2].substr(kTrusted.size()));
  std::copy_n(global->begin(), 64, sig.global_signature.begin());
  return sig;
}

status verify_minisign(const minisign_public_key& key, const minisign_signature& sig,
                       std::span<const std::uint8_t> message) {
  if (!ensure_sodium()) return fail("The signature library could not be initialised.");
  // A matching ID proves nothing by itself; this check turns a wrong key into a clear message
  // before any signature is tried.
  if (sig.key_id != key.key_id)
    return fail("The update was signed with another key (key ID " + hex(sig.key_id) + ", expected " +
                hex(key.key_id) + ").");
  int verified;
  if (sig.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(), key.key.data());
  }
  if (verified != 0) return fail("The update package's signature does not match the updater public key.");
  // Signing the two together ties the comment to this signature, so a comment taken from another
  // signed file fails.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return fail("The update signature's trusted comment does not match its signature.");
  return ok_status();
}

}  // namespace corvane::updater
