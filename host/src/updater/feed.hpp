#pragma once
// The release feed: what the update service says the latest release is.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "updater/semver.hpp"

namespace corvane::updater {

struct feed_release {
  std::string version;
  semver parsed_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string target;
  std::string url;
  std::string signature;  // base64 of the package's .minisig text
  json raw;               // the feed entry as received
};

// The target name of this build, as feeds key their `platforms` entries.
std::string_view current_target();

// Reads a feed answer. No value means the service says there is no update (204).
result<std::optional<feed_release>> parse_feed(long status, std::string_view body, std::string_view target);

}  // namespace corvane::updater
