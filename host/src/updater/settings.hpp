#pragma once
// Per-device updater settings: a JSON file beside the session vault that overrides the
// compiled-in feed address and public key.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace corvane::updater {

struct updater_settings {
  std::string feed_url;
  std::string pubkey;
  bool auto_check_on_launch = true;
  bool auto_install_on_launch = false;
};

// The compiled-in updater configuration.
struct builtin_config {
  std::string feed_url;
  std::string pubkey;
  std::string windows_install_mode;  // "passive", "basicUi" or "quiet"
  std::string current_version;
};

// Where the settings in force come from. The page shows these values by name.
inline constexpr std::string_view kSourceSaved = "saved";
inline constexpr std::string_view kSourceBundled = "bundled";
inline constexpr std::string_view kSourceEmpty = "empty";

struct settings_in_force {
  updater_settings settings;
  std::string source;
};

inline constexpr std::string_view kSettingsFileName = "desktop_updater_settings.json";

// Reads any JSON value the way the page does: texts stay texts, the switches take the
// value's truth, a missing start-up check counts as on.
updater_settings normalize_settings(const json& value);
json to_json(const updater_settings& settings);

// Both the feed address and the key are non-blank.
bool is_configured(const updater_settings& settings);

// A file that is missing or unreadable leaves the compiled-in configuration in force.
settings_in_force load_settings(const std::filesystem::path& file, const builtin_config& builtin);
status save_settings(const std::filesystem::path& file, const updater_settings& settings);
status reset_settings(const std::filesystem::path& file);

// The answer of the three settings commands.
json updater_state(const settings_in_force& in_force, std::string_view current_version);

}  // namespace corvane::updater
