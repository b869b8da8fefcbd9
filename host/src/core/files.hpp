#pragma once
// Files as the host writes them: whole or not at all. Every file the host keeps (the vault,
// the protection key, the updater settings, the program itself after an update) goes
// through here.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace corvane {

// The system's words for an error number ("Permission denied"); errno when none is given.
std::string errno_text(int number);
std::string errno_text();

// Replaces `path` with `contents`: a temporary file of its own beside it (mode `mode`),
// written in full and flushed, renamed over `path`, then the folder flushed. A crash or a
// full disk leaves either the old content or the new one, and no temporary file. Errors
// are the system's words.
status replace_file_atomically(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0600);

// Creates `path` with `contents` the same way, but only when nothing is there yet: the
// file is linked into place, and link() never replaces. False when `path` already existed
// (another process may have won the race; read what is there).
result<bool> create_file_once(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0600);

// Reads the whole file, refusing one larger than `max_bytes`.
result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes);

// Makes renames and links inside `folder` durable. Best effort: a folder that cannot be
// opened has nothing to flush that we could help.
void sync_folder(const std::filesystem::path& folder);

// The running program's file, resolved on the first call; empty when the system does not
// say. Call it early: once an update has replaced the file, /proc/self/exe names the old,
// deleted program.
const std::filesystem::path& running_executable();

}  // namespace corvane
