/*
 * Asks the feed for a newer release and fetches its package, which is handed back only once its
 * signature and its signed version have both passed. check_for_update builds the answer for the
 * page and, when the release is newer, also hands over the parsed release, which download_verified
 * takes as its input. Neither keeps anything between calls, so each parses the key again from the
 * settings it is given. Failures come back as results carrying a message.
 */
#include "updater/updater.hpp"

#include <chrono>

#include "updater/https_fetch.hpp"
#include "updater/minisign.hpp"
#include "updater/rfc3339.hpp"

namespace corvane::updater {
namespace {

// Text that is all white space gives an empty string. Past that test a last non-blank character
// must exist, so the length cannot wrap: " ab\n" has b = 1 and last = 2, giving 2 characters.
std::string trimmed(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

std::int64_t now_seconds(const updater_context& ctx) {
  if (ctx.now) return ctx.now();
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The service sees which version asks, as with any client.
std::string user_agent(const updater_context& ctx) { return "CorvaneDesktop/" + ctx.builtin.current_version; }

json text_or_null(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

status check_signed_version(std::string_view comment, const feed_release& update, std::string_view running_version) {
  auto vouched = signed_version(comment);
  if (!vouched)
    return fail("The update package's signature names no version, so it cannot be tied to version " + update.version +
                "; it was not installed.");
  std::string_view bare = *vouched;
  // Only one leading "v" is dropped, so "v1.4.0" and "1.4.0" compare alike. `bare` is a view into
  // `vouched`, which has to outlive it.
  if (bare.starts_with('v')) bare.remove_prefix(1);
  auto version = parse_semver(bare);
  if (!version || compare_semver(*version, update.parsed_version) != 0)
    return fail("The update package is signed as version " + *vouched + ", but the feed offers version " +
                update.version + "; it was not installed.");
  auto running = parse_semver(running_version);
  // Equality is refused too: a package signed 1.4.0 is not installed over a running 1.4.0. A
  // running version that does not parse also refuses, since nothing can then be shown to be newer.
  if (!running || compare_semver(*version, *running) <= 0)
    return fail("The update package is version " + std::string(bare) + ", which is not newer than the running version " +
                std::string(running_version) + "; it was not installed.");
  return ok_status();
}

// Walks the fields from left to right and returns the first "version:" with text after it. In
// "timestamp:1 version:1.4.0" the first field ends at 11, the next starts at 12 and yields
// "1.4.0". "version: 1.4.0" yields nothing, because the blank splits the name from its value.
std::optional<std::string> signed_version(std::string_view comment) {
  constexpr std::string_view kSpace = " \t";
  constexpr std::string_view kField = "version:";
  size_t at = 0;
  while (at < comment.size()) {
    size_t start = comment.find_first_not_of(kSpace, at);
    if (start == std::string_view::npos) break;
    size_t end = comment.find_first_of(kSpace, start);
    std::string_view field = comment.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (field.starts_with(kField) && field.size() > kField.size()) return std::string(field.substr(kField.size()));
    at = end == std::string_view::npos ? comment.size() : end;
  }
  return std::nullopt;
}

result<check_outcome> check_for_update(const updater_context& ctx, const settings_in_force& in_force) {
  const std::string& current = ctx.builtin.current_version;
  // Starts as a complete "nothing available" answer, so the early successful returns below can
  // hand it over as it is.
  json result{{"configured", is_configured(in_force.settings)},
              {"current_version", current},
              {"available", false},
              {"version", nullptr},
              {"notes", nullptr},
              {"pub_date", nullptr},
              {"download_url", nullptr},
              {"target", std::string(current_target())},
              {"checked_at", format_iso8601_utc(now_seconds(ctx))},
              {"source", in_force.source},
              {"message", nullptr},
              {"raw_json", nullptr}};
  // Missing settings are a successful answer with a message, not an error.
  if (!is_configured(in_force.settings)) {
    result["message"] = "Set an update feed URL and an updater public key to check for updates.";
    return check_outcome{std::move(result), std::nullopt};
  }
  // A key that cannot verify anything makes every later install fail; say so now.
  if (auto key = parse_minisign_public_key(trimmed(in_force.settings.pubkey)); !key) return fail(key.error());

  std::string feed_url = trimmed(in_force.settings.feed_url);
  if (auto https = require_https(feed_url, "update feed address"); !https) return fail(https.error());
  fetch_options options;
  options.max_bytes = kMaxFeedBytes;
  options.total_timeout_seconds = 60;
  options.ca_file = ctx.ca_file;
  options.cancelled = ctx.cancelled;
  options.user_agent = user_agent(ctx);
  auto response = https_get(feed_url, options);
  if (!response) return fail(response.error());

  auto parsed = parse_feed(response->status, response->body, current_target());
  if (!parsed) return fail(parsed.error());
  // Two layers: the outer result says whether the feed could be read, the inner optional whether
  // it holds a release.
  if (!*parsed) return check_outcome{std::move(result), std::nullopt};

  feed_release& release = **parsed;
  auto running = parse_semver(current);
  // A running version that does not parse counts as not newer, so nothing is offered.
  bool newer = running && compare_semver(release.parsed_version, *running) > 0;
  result["available"] = newer;
  result["version"] = release.version;
  result["notes"] = text_or_null(release.notes);
  result["pub_date"] = text_or_null(release.pub_date);
  result["download_url"] = release.url;
  result["raw_json"] = release.raw;
  check_outcome outcome{std::move(result), std::nullopt};
  // The release is moved last, after its fields were read into the answer. With 1.4.0 both running
  // and in the feed, the page still sees that version, but `update` stays empty.
  if (newer) outcome.update = std::move(release);
  return outcome;
}

result<std::string> download_verified(const updater_context& ctx, const settings_in_force& in_force,
                                      const feed_release& update, const download_events& events) {
  // The key and the signature are read before a byte is downloaded.
  auto key = parse_minisign_public_key(trimmed(in_force.settings.pubkey));
  if (!key) return fail(key.error());
  auto signature = parse_minisign_signature(update.signature);
  if (!signature) return fail(signature.error());
  // This address comes from the feed, so the earlier check of the feed's own address does not
  // cover it.
  if (auto https = require_https(update.url, "update package address"); !https) return fail(https.error());

  fetch_options options;
  options.max_bytes = kMaxPackageBytes;
  options.ca_file = ctx.ca_file;
  options.cancelled = ctx.cancelled;
  options.user_agent = user_agent(ctx);
  options.on_start = events.started;
  options.on_chunk = events.progress;
  auto response = https_get(update.url, options);
  if (!response) return fail(response.error());
  if (response->status < 200 || response->status > 299)
    return fail("The update package download answered with HTTP status " + std::to_string(response->status) + ".");
  // Means the transfer ended with a 2xx status; the package can still be refused below.
  if (events.finished) events.finished();

  // The package stays in memory until it verifies; a package that does not is dropped here.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(response->body.data());
  if (auto verified = verify_minisign(*key, *signature, {bytes, response->body.size()}); !verified)
    return fail(verified.error());
  // The trusted comment is relied on only after verify_minisign has accepted the signature.
  if (auto version = check_signed_version(signature->trusted_comment, update, ctx.builtin.current_version); !version)
    return fail(version.error());
  // `body` is a member, so without the move the whole package, up to 512 MiB, would be copied.
  return std::move(response->body);
}

}  // namespace corvane::updater
