#pragma once
// Checking for and installing updates with the settings in force. Plain code that blocks:
// the commands run it on a worker thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "updater/feed.hpp"
#include "updater/settings.hpp"

namespace corvane::updater {

inline constexpr std::uint64_t kMaxFeedBytes = 1024 * 1024;
inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

struct check_outcome {
  json result;  // the UpdateCheckResult the page receives
  std::optional<feed_release> update;  // set when a newer release is offered
};

struct download_events {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

struct updater_context {
  builtin_config builtin;
  std::string ca_file;  // test builds only; empty means the system's store
  std::function<std::int64_t()> now = nullptr;  // seconds since the epoch; the clock when unset
  std::function<bool()> cancelled = nullptr;  // true stops a transfer under way (the program is closing)
};

result<check_outcome> check_for_update(const updater_context& ctx, const settings_in_force& in_force);

// The "version:" field of a signature's trusted comment (fields are separated by blanks or tabs).
std::optional<std::string> signed_version(std::string_view trusted_comment);

// The release a package's signature vouches for (the version its trusted comment names) must
// be the one the feed offers and newer than the running one; without that a feed could serve
// an older signed package under a higher version. A comment that names no version is refused.
status check_signed_version(std::string_view trusted_comment, const feed_release& offered,
                            std::string_view running_version);

// Downloads the offered package and verifies its signature with the key in force, and that the
// version its trusted comment names is the one offered and newer than the running one. Only a
// verified package comes back.
result<std::string> download_verified(const updater_context& ctx, const settings_in_force& in_force,
                                      const feed_release& update, const download_events& events);

}  // namespace corvane::updater
