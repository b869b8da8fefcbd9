#include "core/downloads.hpp"

namespace corvane {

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
  if (name.size() > 200) name = name.substr(name.size() - 200);
  return name;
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
