#include "core/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <system_error>

namespace corvane {

namespace {

// An unset variable and an empty one mean the same: a relative "" would put the files
// in whatever folder the program happened to start in.
std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

// The XDG variables must hold absolute paths; relative ones are to be ignored.
std::optional<std::filesystem::path> xdg_path(const char* name) {
  auto path = env_path(name);
  if (path && path->is_absolute()) return path;
  return std::nullopt;
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = env_path("HOME")) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return std::filesystem::path(entry->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> data_base() {
  if (auto path = env_path("LOCALAPPDATA")) return path;
  if (auto path = env_path("APPDATA")) return path;
  if (auto path = xdg_path("XDG_DATA_HOME")) return path;
  if (auto home = home_dir()) return *home / ".local" / "share";
  return std::nullopt;
}

}  // namespace

result<std::filesystem::path> app_data_dir() {
  auto base = data_base();
  if (!base) return fail("Could not determine a writable config directory.");
  std::filesystem::path dir = *base / "CorvaneDesktop";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message() + " (" + dir.string() + ")");
  return dir;
}

result<std::filesystem::path> app_config_dir() {
  if (auto path = xdg_path("XDG_CONFIG_HOME")) return *path / "corvane-desktop";
  if (auto home = home_dir()) return *home / ".config" / "corvane-desktop";
  return fail("Could not determine the user's configuration directory.");
}

}  // namespace corvane
