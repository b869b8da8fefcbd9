#pragma once
// What the updater remembers between runs about the program on this computer: which version
// last showed its page, which versions did not come up, and what waits to be installed. A JSON
// file beside the updater settings; the person's settings and this record are kept apart so
// that resetting the settings forgets nothing about failed versions.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace corvane::updater {

inline constexpr std::string_view kStateFileName = "desktop_updater_state.json";

// Which file a program runs from: the same device, inode, size and change time means the same
// program (a replaced or copied file is a new inode).
struct program_identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const program_identity&) const = default;
};

// The identity of the file `path` names (following links, so /proc/self/exe names the running
// program even after its file was replaced).
std::optional<program_identity> identify_program(const std::filesystem::path& path);

struct update_state {
  // Versions that were installed and did not reach their page on this computer.
  std::vector<std::string> failed_versions;
  // The program that last reached its page; only such a program is kept as the previous version.
  std::optional<program_identity> ready_program;
  // A verified version unpacked beside the program (staged_executable()), installed at the next
  // start, where its first start can be watched.
  std::optional<std::string> staged_version;
  // The version in place whose first start is being watched; it is either confirmed by reaching
  // its page or remembered as failed.
  std::optional<std::string> unconfirmed_version;
};

// A missing or damaged file reads as an empty record (nothing remembered).
update_state load_update_state(const std::filesystem::path& file);
status save_update_state(const std::filesystem::path& file, const update_state& state);

bool has_failed(const update_state& state, std::string_view version);
// Adds `version` to the failed ones once; the list keeps the latest few.
void remember_failed(update_state& state, std::string_view version);

json to_json(const update_state& state);
update_state update_state_from_json(const json& value);

}  // namespace corvane::updater
