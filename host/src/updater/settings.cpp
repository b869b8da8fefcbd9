#include "updater/settings.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/files.hpp"

namespace corvane::updater {
namespace {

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

}  // namespace

updater_settings normalize_settings(const json& value) {
  static const json empty = json::object();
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
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    auto saved = parse_json(text.str());
    if (saved && saved->is_object()) return {normalize_settings(*saved), std::string(kSourceSaved)};
  }
  updater_settings bundled;
  bundled.feed_url = builtin.feed_url;
  bundled.pubkey = builtin.pubkey;
  return {bundled, std::string(is_configured(bundled) ? kSourceBundled : kSourceEmpty)};
}

status save_settings(const std::filesystem::path& file, const updater_settings& settings) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail("Could not create " + file.parent_path().string() + ": " + ec.message());
  // A failed write keeps the previous settings.
  if (auto written = replace_file_atomically(file, to_json(settings).dump(2) + "\n"); !written)
    return fail("Could not save the updater settings: " + written.error());
  return ok_status();
}

status reset_settings(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);  // a missing file is already reset
  if (ec) return fail("Could not remove the saved updater settings: " + ec.message());
  return ok_status();
}

json updater_state(const settings_in_force& in_force, std::string_view current_version) {
  return json{{"settings", to_json(in_force.settings)},
              {"configured", is_configured(in_force.settings)},
              {"current_version", current_version},
              {"source", in_force.source}};
}

}  // namespace corvane::updater
