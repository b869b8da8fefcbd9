#pragma once
// Installing a verified package on Linux: the program's executable packed as a .tar.gz.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace corvane::updater {

// The contents of the regular file `name` (at the archive's top level) in a gzip-compressed
// tar archive. Other entries are ignored; nothing is written to disk.
result<std::string> extract_from_tar_gz(std::span<const std::uint8_t> archive, std::string_view name,
                                        std::uint64_t max_bytes);

// Writes `contents` beside `executable` and renames it over the executable, so the file is
// either the old program or the new one. A folder that cannot be written leaves it untouched.
status replace_executable(const std::filesystem::path& executable, std::string_view contents);

// Refuses anything but an ELF executable for the machine this program was built for.
status check_program_for_this_machine(std::string_view program);

// Where the last program that reached its page is kept while a new one replaces it: beside
// it, as "<name>.previous".
std::filesystem::path previous_executable(const std::filesystem::path& executable);

// Where a verified version waits for the next start: beside the program, as "<name>.next".
std::filesystem::path staged_executable(const std::filesystem::path& executable);

// The executable of the same name from the package, checked to be a program for this computer.
result<std::string> program_from_package(std::span<const std::uint8_t> package, std::string_view name);

// Copies `proven` (a program that reached its page: the running one, /proc/self/exe) to
// previous_executable(). What is on disk at `executable` is never taken for it: it may be a
// version that has not come up yet.
status keep_as_previous(const std::filesystem::path& proven, const std::filesystem::path& executable);

// Unpacks the executable of the same name from the package, checks that it is a program for
// this computer, keeps `proven` as previous_executable() (unless `proven` is empty: then the
// one kept stays) and puts the new one in place (the folder flushed after the rename).
status install_package(std::span<const std::uint8_t> package, const std::filesystem::path& executable,
                       const std::filesystem::path& proven);

// Unpacks and checks the package's program as install_package() does, but leaves it at
// staged_executable() for the next start.
status stage_package(std::span<const std::uint8_t> package, const std::filesystem::path& executable);

// Puts the staged program in place, keeping `proven` as previous_executable().
status install_staged(const std::filesystem::path& executable, const std::filesystem::path& proven);

}  // namespace corvane::updater
