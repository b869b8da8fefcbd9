/*
 * Turns the update service's HTTP answer into a release record, "no update" or an error message.
 * The status is judged first, then the JSON shape, the version and date, and last the download
 * address and signature, so the first problem found is the one reported. The signature is only
 * carried along as text here, not checked.
 */
#include "updater/feed.hpp"

#include "core/build_target.hpp"
#include "updater/rfc3339.hpp"

namespace corvane::updater {
namespace {

// A missing member and one of another type both give no value, so a numeric `version` is reported
// as not set.
std::optional<std::string> text_member(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// The machine the compiler built this program for: an x86-64 build asks for "linux-x86_64",
// an ARM one for "linux-aarch64".
std::string_view current_target() { return CORVANE_UPDATE_TARGET; }

result<std::optional<feed_release>> parse_feed(long status, std::string_view body, std::string_view target) {
  // Must come before the parse: 204 carries no body, and empty text would fail as JSON.
  if (status == 204) return std::optional<feed_release>{};
  if (status < 200 || status > 299) return fail("The update feed answered with HTTP status " + std::to_string(status) + ".");

  auto parsed_feed = parse_json(body);
  if (!parsed_feed) return fail("The update feed is " + parsed_feed.error() + ".");
  const json& feed = *parsed_feed;
  if (!feed.is_object()) return fail("The update feed is not a JSON object.");

  feed_release release;
  release.raw = feed;
  release.target = std::string(target);

  auto version = text_member(feed, "version");
  if (!version) return fail("the `version` field was not set on the updater response");
  // Feeds commonly write "v1.2.3"; the version itself is what follows.
  std::string_view bare = *version;
  // Only one lower-case v is dropped; both `version` and `parsed_version` come from the bare form.
  if (bare.starts_with('v')) bare.remove_prefix(1);
  auto parsed = parse_semver(bare);
  if (!parsed) return fail("invalid value for `version`: " + parsed.error());
  release.version = std::string(bare);
  release.parsed_version = std::move(*parsed);

  release.notes = text_member(feed, "notes");
  // An absent or null date is fine, but one that is present and unreadable rejects the whole feed.
  if (auto it = feed.find("pub_date"); it != feed.end() && !it->is_null()) {
    if (!it->is_string()) return fail("invalid value for `pub_date`: expected an RFC 3339 text, got " + it->dump());
    auto when = parse_rfc3339(it->get<std::string>());
    if (!when) return fail("invalid value for `pub_date`: " + when.error());
    release.pub_date = it->get<std::string>();
  }

  // A per-target entry wins; a single-target feed puts url and signature at the top.
  const json* source = &feed;
  if (auto platforms = feed.find("platforms"); platforms != feed.end() && platforms->is_object()) {
    if (auto entry = platforms->find(std::string(target)); entry != platforms->end() && entry->is_object())
      source = &*entry;
  }
  // Both fields come from the same object, so a platform entry without a signature fails instead
  // of borrowing the top-level one.
  auto url = text_member(*source, "url");
  if (!url || url->empty()) return fail("the `url` field was not set on the updater response");
  auto signature = text_member(*source, "signature");
  if (!signature || signature->empty()) return fail("the `signature` field was not set on the updater response");
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return std::optional<feed_release>{std::move(release)};
}

}  // namespace corvane::updater
