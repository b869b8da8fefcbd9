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

// Where the installed program is kept while a new one replaces it: beside it, as
// "<name>.previous".
std::filesystem::path previous_executable(const std::filesystem::path& executable);

// Unpacks the executable of the same name from the package, checks that it is a program for
// this computer, keeps the installed one as previous_executable() and puts the new one in
// place (the folder flushed after the rename).
status install_package(std::span<const std::uint8_t> package, const std::filesystem::path& executable);

}  // namespace corvane::updater
