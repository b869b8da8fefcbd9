/*
 * Combines the build's updater configuration with a JSON file of local changes. Loading lays the
 * file's members over the built-in values, and saving reduces the settings to their differences
 * again through changes_from_builtin. That same function decides whether the settings in force
 * count as saved, so both directions agree on what a change is. Keys are compared in parsed form
 * where possible, and updater_state gathers the outcome into one JSON answer.
 */
#include "updater/settings.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/files.hpp"
#include "updater/minisign.hpp"

namespace corvane::updater {
namespace {

// Follows JavaScript's idea of truth: zero, NaN, the empty string and null are false, while the
// string "false" and an empty array or object are true.
bool truthy(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    return d != 0 && !std::isnan(d);
  }
  if (v.is_number()) return v.get<long long>() != 0 || v.get<unsigned long long>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return v.is_object() || v.is_array();  // null and discarded are false
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

std::string trimmed(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  // Text of white space alone ends here, since the length below needs a first and a last visible
  // character.
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// The two switches are not part of the build's configuration; their starting values, check on and
// install off, are fixed here. changes_from_builtin tests against the same values, so the two must
// be changed together.
updater_settings builtin_settings(const builtin_config& builtin) { return {builtin.feed_url, builtin.pubkey, true, false}; }

// What `settings` changes from the build's configuration, as the file stores it.
json changes_from_builtin(const updater_settings& settings, const builtin_config& builtin) {
  json changes = json::object();
  // A blank text means "use the build's value" and is therefore no change. Surrounding white space
  // does not count as a difference either.
  if (!blank(settings.feed_url) && trimmed(settings.feed_url) != trimmed(builtin.feed_url))
    changes["feed_url"] = trimmed(settings.feed_url);
  if (!blank(settings.pubkey) && !same_public_key(settings.pubkey, builtin.pubkey))
    changes["pubkey"] = trimmed(settings.pubkey);
  // Each switch is stored only in its non-default position, so a missing member stands for the
  // default.
  if (!settings.auto_check_on_launch) changes["auto_check_on_launch"] = false;
  if (settings.auto_install_on_launch) changes["auto_install_on_launch"] = true;
  return changes;
}

// The saved members over the build's configuration, member by member.
settings_in_force overlay(const json& saved, const builtin_config& builtin) {
  updater_settings in_force = builtin_settings(builtin);
  // A member of the wrong type becomes an empty text here, and the blank tests below then keep the
  // build's value.
  updater_settings stored = normalize_settings(saved);
  if (!blank(stored.feed_url)) in_force.feed_url = stored.feed_url;
  if (!blank(stored.pubkey)) in_force.pubkey = stored.pubkey;
  // Presence is asked of the raw JSON, because `stored` cannot tell a missing member from one that
  // equals the default.
  if (saved.contains("auto_check_on_launch")) in_force.auto_check_on_launch = stored.auto_check_on_launch;
  if (saved.contains("auto_install_on_launch")) in_force.auto_install_on_launch = stored.auto_install_on_launch;
  // The source follows from the effect and not from the file's existence: a file that only repeats
  // the build's feed address still gives "bundled".
  std::string_view source = !changes_from_builtin(in_force, builtin).empty() ? kSourceSaved
                            : is_configured(in_force)                      ? kSourceBundled
                                                                           : kSourceEmpty;
  return {in_force, std::string(source)};
}

json key_id_or_null(std::string_view pubkey) {
  auto key = parse_minisign_public_key(trimmed(pubkey));
  return key ? json(key_id_text(*key)) : json(nullptr);
}

}  // namespace

updater_settings normalize_settings(const json& value) {
  static const json empty = json::object();
  // A value that is not an object is read as an empty one and so gives the defaults. The static
  // object gives the reference something lasting to bind to.
  const json& v = value.is_object() ? value : empty;
  updater_settings s;
  if (auto it = v.find("feed_url"); it != v.end() && it->is_string()) s.feed_url = it->get<std::string>();
  if (auto it = v.find("pubkey"); it != v.end() && it->is_string()) s.pubkey = it->get<std::string>();
  if (auto it = v.find("auto_check_on_launch"); it != v.end()) s.auto_check_on_launch = truthy(*it);
  if (auto it = v.find("auto_install_on_launch"); it != v.end()) s.auto_install_on_launch = truthy(*it);
  return s;
}

json to_json(const updater_settings& s) {
  return json{{"feed_url", s.feed_url},
              {"pubkey", s.pubkey},
              {"auto_check_on_launch", s.auto_check_on_launch},
              {"auto_install_on_launch", s.auto_install_on_launch}};
}

bool is_configured(const updater_settings& s) { return !blank(s.feed_url) && !blank(s.pubkey); }

settings_in_force load_settings(const std::filesystem::path& file, const builtin_config& builtin) {
  std::ifstream in(file, std::ios::binary);
  // Only a file that opens, parses and holds an object is used; every other case falls through to
  // the built-in configuration without an error.
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    auto saved = parse_json(text.str());
    if (saved && saved->is_object()) return overlay(*saved, builtin);
  }
  return overlay(json::object(), builtin);
}

status save_settings(const std::filesystem::path& file, const updater_settings& settings,
                     const builtin_config& builtin) {
  json changes = changes_from_builtin(settings, builtin);
  // Settings equal to the build's leave nothing to store, so an older file has to go, or its
  // values would stay in force.
  if (changes.empty()) return reset_settings(file);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail("Could not create " + file.parent_path().string() + ": " + ec.message());
  // A failed write keeps the previous settings.
  if (auto written = replace_file_atomically(file, changes.dump(2) + "\n"); !written)
    return fail("Could not save the updater settings: " + written.error());
  return ok_status();
}

status reset_settings(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);  // a missing file is already reset
  if (ec) return fail("Could not remove the saved updater settings: " + ec.message());
  return ok_status();
}

bool same_public_key(std::string_view a, std::string_view b) {
  auto x = parse_minisign_public_key(trimmed(a));
  auto y = parse_minisign_public_key(trimmed(b));
  // Both the key ID and the key itself must match. If either text does not parse, the trimmed
  // texts are compared instead, so two blank ones count as equal.
  if (x && y) return x->key_id == y->key_id && x->key == y->key;
  return trimmed(a) == trimmed(b);
}

std::optional<settings_in_force> launch_install_settings(const settings_in_force& in_force,
                                                         const builtin_config& builtin) {
  if (!in_force.settings.auto_install_on_launch || blank(builtin.pubkey)) return std::nullopt;
  // Only the key is exchanged. The feed address and `source` stay those of the settings in force,
  // so the address may still come from the device's file.
  settings_in_force launch = in_force;
  launch.settings.pubkey = builtin.pubkey;
  return launch;
}

bool uses_builtin_key(const settings_in_force& in_force, const builtin_config& builtin) {
  return same_public_key(in_force.settings.pubkey, builtin.pubkey);
}

json updater_state(const settings_in_force& in_force, const builtin_config& builtin) {
  return json{{"settings", to_json(in_force.settings)},
              {"configured", is_configured(in_force.settings)},
              {"current_version", builtin.current_version},
              {"source", in_force.source},
              {"builtin_key", uses_builtin_key(in_force, builtin)},
              {"pubkey_id", key_id_or_null(in_force.settings.pubkey)},
              {"builtin_pubkey_id", key_id_or_null(builtin.pubkey)}};
}

}  // namespace corvane::updater
