/*
 * Keeps the updater's record as a small JSON file: versions that failed, the identity of a program
 * file, and a staged and an unconfirmed version. Loading is tolerant, since a damaged file or
 * member gives an empty value and no error, while saving reports its failures. Entries read from
 * the file pass through remember_failed like new ones, so the list obeys the same limits wherever
 * its entries come from.
 */
#include "updater/update_state.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "core/files.hpp"

namespace corvane::updater {
namespace {

// Handed to read_whole_file as its size limit when the record is loaded.
constexpr std::size_t kMaxStateBytes = 64 * 1024;
// Enough to cover every release anyone would skip; the oldest go first.
constexpr std::size_t kMaxFailedVersions = 20;
constexpr std::size_t kMaxVersionLength = 64;

// Accepts a string of 1 to 64 bytes; anything else counts as absent. The text is not checked to be
// a well-formed version.
std::optional<std::string> version_text(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty() || text.size() > kMaxVersionLength) return std::nullopt;
  return text;
}

// Negative numbers, fractions and strings give nothing, so a damaged member is not converted into
// a plausible number.
std::optional<std::uint64_t> unsigned_member(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

std::optional<program_identity> identify_program(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows symbolic links, so a link is identified by its target. Directories and other
  // special files give no identity.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // The change time is joined into one count of nanoseconds: 5 s and 7 ns become 5000000007. It
  // also moves when a file is rewritten in place at the same size, which the other three members
  // would not show.
  return program_identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                          static_cast<std::uint64_t>(info.st_size),
                          static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

json to_json(const update_state& state) {
  json out = json::object();
  out["failed_versions"] = state.failed_versions;
  // An absent optional is left out of the JSON rather than written as null.
  if (state.ready_program) {
    const auto& p = *state.ready_program;
    out["ready_program"] = {{"device", p.device}, {"inode", p.inode}, {"size", p.size}, {"changed_ns", p.changed_ns}};
  }
  if (state.staged_version) out["staged_version"] = *state.staged_version;
  if (state.unconfirmed_version) out["unconfirmed_version"] = *state.unconfirmed_version;
  return out;
}

update_state update_state_from_json(const json& value) {
  update_state state;
  if (!value.is_object()) return state;
  if (auto it = value.find("failed_versions"); it != value.end() && it->is_array()) {
    for (const auto& entry : *it) {
      // Going through remember_failed drops duplicates and applies the limit: of 25 different
      // valid entries the last 20 remain.
      if (auto version = version_text(entry)) remember_failed(state, *version);
    }
  }
  if (auto it = value.find("ready_program"); it != value.end() && it->is_object()) {
    auto device = unsigned_member(*it, "device");
    auto inode = unsigned_member(*it, "inode");
    auto size = unsigned_member(*it, "size");
    auto changed = it->find("changed_ns");
    // The identity is taken whole or not at all, since a partly filled one would describe no real
    // file. The change time may be negative, so it is tested as a signed integer.
    if (device && inode && size && changed != it->end() && changed->is_number_integer())
      state.ready_program = program_identity{*device, *inode, *size, changed->get<std::int64_t>()};
  }
  if (auto it = value.find("staged_version"); it != value.end()) state.staged_version = version_text(*it);
  if (auto it = value.find("unconfirmed_version"); it != value.end()) state.unconfirmed_version = version_text(*it);
  return state;
}

update_state load_update_state(const std::filesystem::path& file) {
  auto text = read_whole_file(file, kMaxStateBytes);
  // A record that is missing, unreadable or malformed is the same to the caller as an empty one.
  if (!text) return {};
  auto parsed = parse_json(*text);
  return parsed ? update_state_from_json(*parsed) : update_state{};
}

status save_update_state(const std::filesystem::path& file, const update_state& state) {
  std::error_code ec;
  // The directory must exist before the write; finding it already there is not an error.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail("Could not create " + file.parent_path().string() + ": " + ec.message());
  if (auto written = replace_file_atomically(file, to_json(state).dump(2) + "\n"); !written)
    return fail("Could not save the updater's record in " + file.string() + ": " + written.error());
  return ok_status();
}

bool has_failed(const update_state& state, std::string_view version) {
  // Compares the exact text, so versions that differ only in their build part are separate
  // entries.
  return std::find(state.failed_versions.begin(), state.failed_versions.end(), version) != state.failed_versions.end();
}

void remember_failed(update_state& state, std::string_view version) {
  // A version already listed keeps its place and does not become the newest again.
  if (version.empty() || has_failed(state, version)) return;
  state.failed_versions.emplace_back(version);
  // Removes whatever exceeds the limit from the front: with 21 entries the range ends 20 before
  // the end and covers just the first.
  if (state.failed_versions.size() > kMaxFailedVersions)
    state.failed_versions.erase(state.failed_versions.begin(),
                                state.failed_versions.end() - static_cast<std::ptrdiff_t>(kMaxFailedVersions));
}

}  // namespace corvane::updater
