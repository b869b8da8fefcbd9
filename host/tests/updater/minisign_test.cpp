/*
 * Checks the parsing of minisign keys and signatures and the verification of a file against them,
 * using fixture files read from `UPDATER_FIXTURES`. The local `verify` helper takes the route the
 * updater's texts take: base64 of a whole signature file, parsed and then checked with the fixture
 * signer's key. The tests start from genuine signatures and change one thing at a time, so each
 * refusal can be traced to that change.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "updater/minisign.hpp"

using namespace corvane::updater;

// The fixtures were made with Debian's minisign 0.11: signer.pub, package.bin and its
// signatures by the same key (prehashed "ED" and legacy "Ed", -l) and by another key.
namespace {

std::string read(const std::string& name) {
  std::ifstream in(std::string(UPDATER_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string base64(std::string_view text) {
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The length macro counts the terminating NUL that sodium writes, so the last character is cut
  // off.
  out.resize(out.size() - 1);
  return out;
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The settings' form of the key: base64 of the whole key file (152 characters).
minisign_public_key signer() {
  auto key = parse_minisign_public_key(base64(read("signer.pub")));
  EXPECT_TRUE(key.ok()) << key.error();
  return *key;
}

corvane::status verify(const std::string& signature_text, const std::string& message) {
  auto sig = parse_minisign_signature(base64(signature_text));
  // A parse failure becomes the returned status, so callers see one kind of failure for unreadable
  // and for wrong signatures.
  if (!sig) return corvane::fail(sig.error());
  return verify_minisign(signer(), *sig, bytes(message));
}

}  // namespace

TEST(Minisign, AcceptsTheKeyInEveryFormPeoplePaste) {
  std::string file = read("signer.pub");
  EXPECT_EQ(base64(file).size(), 152u);
  // Everything after the first newline, which skips the untrusted comment and leaves the bare key
  // line.
  std::string key_line = file.substr(file.find('\n') + 1);
  // Four forms: encoded file, plain file, key line alone, and the encoded file with stray white
  // space around it.
  for (const std::string& form : {base64(file), file, key_line, "  " + base64(file) + "\n"}) {
    auto key = parse_minisign_public_key(form);
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->key, signer().key);
  }
  for (const char* bad : {"", "not a key", "dW50cnVzdGVkIGNvbW1lbnQ6IGZvbwo=", "RWQ="}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_minisign_public_key(bad).ok());
  }
}

TEST(Minisign, VerifiesPrehashedAndLegacySignatures) {
  std::string message = read("package.bin");
  for (const char* name : {"package.bin.prehashed.minisig", "package.bin.legacy.minisig"}) {
    SCOPED_TRACE(name);
    auto status = verify(read(name), message);
    EXPECT_TRUE(status.ok()) << status.error();
  }
  // These are passed as plain text, not base64, so the signature parser has to accept both forms.
  EXPECT_TRUE(parse_minisign_signature(read("package.bin.prehashed.minisig"))->prehashed);
  EXPECT_FALSE(parse_minisign_signature(read("package.bin.legacy.minisig"))->prehashed);
}

TEST(Minisign, RefusesTamperedFilesCommentsAndOtherKeys) {
  std::string message = read("package.bin");
  std::string tampered_file = message;
  // Flips a single bit and keeps the length; the next variant keeps every byte and adds one.
  tampered_file[3] ^= 1;
  std::string extended_file = message + "x";

  for (const char* name : {"package.bin.prehashed.minisig", "package.bin.legacy.minisig"}) {
    SCOPED_TRACE(name);
    std::string sig = read(name);
    EXPECT_FALSE(verify(sig, tampered_file).ok());
    EXPECT_FALSE(verify(sig, extended_file).ok());

    // The file still matches, but the trusted comment was edited.
    std::string edited = sig;
    // Both texts are 20 characters long, so only the digits of the signed time change and the
    // layout stays intact.
    edited.replace(edited.find("timestamp:1765000000"), 20, "timestamp:1999999999");
    auto status = verify(edited, message);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find("trusted comment"), std::string::npos) << status.error();
  }

  auto other = verify(read("package.bin.otherkey.minisig"), message);
  ASSERT_FALSE(other.ok());
  EXPECT_NE(other.error().find("another key"), std::string::npos) << other.error();

  // Same key ID, other signature bytes: a forged signature line.
  std::string sig = read("package.bin.prehashed.minisig");
  auto parsed = parse_minisign_signature(sig);
  ASSERT_TRUE(parsed.ok());
  // Altering the parsed structure leaves the key id correct, so the refusal has to come from the
  // signature check and not from the comparison of ids.
  parsed->signature[10] ^= 0x40;
  EXPECT_FALSE(verify_minisign(signer(), *parsed, bytes(message)).ok());
}

TEST(Minisign, MalformedSignaturesAreFailuresNotCrashes) {
  std::string sig = read("package.bin.prehashed.minisig");
  std::string unknown_algorithm = sig;
  // "RUQ" encodes "ED"; "RVg" would be "EX".
  unknown_algorithm.replace(unknown_algorithm.find("\nRUQ") + 1, 3, "RVg");
  for (const std::string& bad : {std::string(""), std::string("garbage"), sig.substr(0, sig.size() / 2),
                                 base64("untrusted comment: x\n"), unknown_algorithm}) {
    EXPECT_FALSE(parse_minisign_signature(bad).ok()) << bad;
  }
}
