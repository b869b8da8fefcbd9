#pragma once
// Per-device updater settings: a JSON file beside the session vault that overrides the
// compiled-in feed address and public key.
#include <filesystem>
#include <optional>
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

// The settings in force: each member the file holds replaces the built-in value (the feed
// address and the key only when not blank); every other member is the build's. The source is
// "saved" when the file changes anything. A file that is missing or unreadable leaves the
// compiled-in configuration in force.
settings_in_force load_settings(const std::filesystem::path& file, const builtin_config& builtin);

// Stores only what differs from the compiled-in configuration, so a later build's feed and key
// take effect wherever the user did not choose others: a blank feed address or key, or one equal
// to the build's, is not stored. When nothing differs the file is removed.
status save_settings(const std::filesystem::path& file, const updater_settings& settings,
                     const builtin_config& builtin);
status reset_settings(const std::filesystem::path& file);

// The two texts are the same minisign public key (in any of the accepted forms).
bool same_public_key(std::string_view a, std::string_view b);

// The key in force is the one built into the program.
bool uses_builtin_key(const settings_in_force& in_force, const builtin_config& builtin);

// What an install at launch uses: the settings in force with the built-in key, whatever key
// the device's settings name (nobody is asked at launch). None when the launch install is
// switched off or the build has no key.
std::optional<settings_in_force> launch_install_settings(const settings_in_force& in_force,
                                                         const builtin_config& builtin);

// The answer of the three settings commands. Besides the page's members it tells whether the
// key in force is the built-in one (`builtin_key`) and both keys' IDs (`pubkey_id`,
// `builtin_pubkey_id`, null when a key does not parse).
json updater_state(const settings_in_force& in_force, const builtin_config& builtin);

}  // namespace corvane::updater
