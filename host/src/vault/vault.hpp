#pragma once
// The session vault: one JSON file per user holding the signed-in session. Every
// operation goes to the file; nothing is kept in memory.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace corvane {

struct session_vault_payload {
  std::string token;
  std::string device_id;
  std::string entitlement_jwt;
  std::string public_key_pem;
  json account_snapshot = nullptr;

  bool operator==(const session_vault_payload&) const = default;
};

// Marks a token stored in protected form. ':' never occurs in a bearer token.
inline constexpr std::string_view kProtectedTokenPrefix = "protected:v1:";

// The most the vault file may hold, read or written: a session record is a few kilobytes.
inline constexpr std::size_t kMaxVaultBytes = 1024 * 1024;

// The record as a JSON object, members in their fixed order.
json vault_to_json(const session_vault_payload& record);

// Reads a record from a JSON value (missing members take defaults, unknown ones are
// ignored, text members must be strings). The error is the reader's description.
result<session_vault_payload> vault_from_json(const json& value);

// Reads the vault file's text: blank text is the empty record; otherwise one record and
// nothing but white space after it. Errors name the line and column. `token` is returned
// as stored (possibly protected).
result<session_vault_payload> parse_vault_text(std::string_view text);

// The file's layout: two-space indent, members in order, no line break at the end.
std::string format_vault_text(const session_vault_payload& record);

// Path of the vault file; creates its folder.
result<std::filesystem::path> vault_file_path();

// Reads the vault, recovering a protected token (one that cannot be recovered reads as
// empty). A missing file is the empty record.
result<session_vault_payload> read_vault();

// Replaces the vault file atomically, with the token protected.
status write_vault(const session_vault_payload& record);

}  // namespace corvane
