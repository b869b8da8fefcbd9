#pragma once
// Where a download from the page is saved: the user's download folder, under the name
// the page suggested reduced to a plain file name, never over an existing file.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

// Longest name plain_file_name gives, in bytes (file systems allow 255).
inline constexpr std::size_t kMaxFileNameBytes = 200;

// Keeps only the last path component, drops control characters and path separators;
// falls back to "download" for names that would not be a file of their own. Longer names
// are shortened on character boundaries, keeping their extension.
std::string plain_file_name(std::string_view suggested);

// `folder/name`, or `folder/stem (1).ext`, `folder/stem (2).ext` … for the first that
// `exists` says is free.
std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& name,
                                         const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace corvane
