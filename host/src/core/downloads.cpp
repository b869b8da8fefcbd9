#include "core/downloads.hpp"

namespace corvane {

namespace {

// Where a cut at `at` would split a UTF-8 sequence, the cut moves back to its start.
std::size_t character_boundary(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// Keeps the start of the name (which does not begin with a dot) and its extension, cut on
// character boundaries. An "extension" too long to be one is just part of the name.
std::string shortened(const std::string& name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return name;
  constexpr std::size_t kMaxExtensionBytes = 16;
  std::size_t dot = name.rfind('.');
  std::string extension;
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes) extension = name.substr(dot);
  std::string_view stem(name.data(), name.size() - extension.size());
  stem = stem.substr(0, character_boundary(stem, max_bytes - extension.size()));
  // Blanks or dots before the extension would read as part of it.
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
  if (stem.empty()) return "download" + extension;
  return std::string(stem) + extension;
}

}  // namespace

std::string plain_file_name(std::string_view suggested) {
  auto cut = suggested.find_last_of("/\\");
  if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string name;
  for (char c : suggested) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    name += c;
  }
  // Leading dots would hide the file; surrounding blanks are never meant.
  auto first = name.find_first_not_of(" .");
  auto last = name.find_last_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  if (name.empty()) return "download";
  return shortened(name, kMaxFileNameBytes);
}

std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& name,
                                         const std::function<bool(const std::filesystem::path&)>& exists) {
  std::filesystem::path candidate = folder / name;
  if (!exists(candidate)) return candidate;
  std::filesystem::path plain(name);
  std::string stem = plain.stem().string();
  std::string extension = plain.extension().string();
  for (int n = 1;; ++n) {
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace corvane
