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

// Unpacks the executable of the same name from the package and puts it in place.
status install_package(std::span<const std::uint8_t> package, const std::filesystem::path& executable);

}  // namespace corvane::updater
