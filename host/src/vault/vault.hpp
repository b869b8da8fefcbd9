#pragma once
// The session vault: one JSON file per user holding the signed-in session. Every
// operation goes to the file; nothing is kept in memory.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace corvane {

struct SessionVaultPayload {
  std::string token;
  std::string device_id;
  std::string entitlement_jwt;
  std::string public_key_pem;
  Json account_snapshot = nullptr;

  bool operator==(const SessionVaultPayload&) const = default;
};

// Marks a token stored in protected form. ':' never occurs in a bearer token.
inline constexpr std::string_view kProtectedTokenPrefix = "protected:v1:";

// The record as a JSON object, members in their fixed order.
Json vault_to_json(const SessionVaultPayload& record);

// Reads a record from a JSON value (missing members take defaults, unknown ones are
// ignored, text members must be strings). The error is the reader's description.
Result<SessionVaultPayload> vault_from_json(const Json& value);

// Reads the vault file's text: blank text is the empty record; otherwise one record and
// nothing but white space after it. Errors name the line and column. `token` is returned
// as stored (possibly protected).
Result<SessionVaultPayload> parse_vault_text(std::string_view text);

// The file's layout: two-space indent, members in order, no line break at the end.
std::string format_vault_text(const SessionVaultPayload& record);

// Path of the vault file; creates its folder.
Result<std::filesystem::path> vault_file_path();

// Reads the vault, recovering a protected token (one that cannot be recovered reads as
// empty). A missing file is the empty record.
Result<SessionVaultPayload> read_vault();

// Replaces the vault file atomically, with the token protected.
Status write_vault(const SessionVaultPayload& record);

// Writes `text` to `path` through a temporary file in the same folder and a rename, so a
// crash or a full disk leaves either the old or the new content.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace corvane
