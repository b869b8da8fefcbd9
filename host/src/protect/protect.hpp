#pragma once
// Protects short secrets at rest for the current user on this machine: authenticated
// encryption under a key made from a per-user random key file and the machine id, so a
// copied file (or a copied key file on another machine) does not open.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace corvane::protect {

using secret_key = std::array<std::uint8_t, 32>;

// Mixes the machine id into the per-user file key.
secret_key derive_key(const secret_key& file_key, std::string_view machine_id);

// Sealed form: base64 of nonce and ciphertext. Fails only if the crypto library cannot start.
result<std::string> seal(const secret_key& key, std::string_view plain);
// Fails (never throws) on damaged text, another key or anything that is not a sealed text.
result<std::string> open(const secret_key& key, std::string_view sealed);

// The per-user file key at `path`, created (0600, atomically) when missing. A link is followed
// to a regular file of this user's. A key that reads whole but is not one key long is moved
// aside as "protect.key.broken-<time>" and replaced; any other failure to read it (a link to
// nothing, no permission, a folder, an I/O error) is reported and the file left as it is.
result<secret_key> load_or_create_file_key(const std::filesystem::path& path);

// This machine's id (/etc/machine-id, else /var/lib/dbus/machine-id, else the host name).
result<std::string> machine_id();

// The current user's key: key file in app_config_dir() mixed with machine_id().
result<secret_key> user_key();

// seal/open with user_key().
result<std::string> protect_text(std::string_view plain);
result<std::string> unprotect_text(std::string_view sealed);

}  // namespace corvane::protect
