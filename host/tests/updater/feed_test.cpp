/*
 * Feeds literal HTTP statuses and bodies to `parse_feed` and checks the release or the failure
 * text that comes back, with no network involved. The result has two layers: a failure when the
 * feed is unusable, and otherwise an optional that is empty when there is no update. Both feed
 * layouts are covered, one with an entry for each target under `platforms` and one with the
 * address and signature at the top level.
 */
#include <gtest/gtest.h>

#include "updater/feed.hpp"

using namespace corvane::updater;

namespace {
// Passed in explicitly, so the expectations are the same whichever machine runs the tests.
constexpr std::string_view kTarget = "linux-x86_64";
}

TEST(Feed, ReadsThisTargetsEntryFromPlatforms) {
  auto feed = parse_feed(200, R"({
    "version": "0.2.0", "notes": "Faster start", "pub_date": "2026-12-01T09:30:00Z",
    "platforms": {
      "windows-x86_64": {"url": "https://dl.example/win.exe", "signature": "d2lu"},
      "linux-x86_64": {"url": "https://dl.example/linux.tar.gz", "signature": "bGludXg="}
    }})",
                         kTarget);
  ASSERT_TRUE(feed.ok()) << feed.error();
  ASSERT_TRUE(feed->has_value());
  // The first dereference opens the result, the second the optional inside it; both were checked
  // above.
  const auto& r = **feed;
  EXPECT_EQ(r.version, "0.2.0");
  EXPECT_EQ(r.notes, "Faster start");
  EXPECT_EQ(r.pub_date, "2026-12-01T09:30:00Z");
  EXPECT_EQ(r.url, "https://dl.example/linux.tar.gz");
  EXPECT_EQ(r.signature, "bGludXg=");
  EXPECT_EQ(r.target, kTarget);
  // The raw document is kept whole, including entries for other targets.
  EXPECT_EQ(r.raw["platforms"]["windows-x86_64"]["url"], "https://dl.example/win.exe");
}

TEST(Feed, SingleTargetFeedUsesTopLevelMembers) {
  auto feed = parse_feed(200, R"({"version":"v1.2.3","url":"https://dl.example/p.tar.gz","signature":"c2ln"})",
                         kTarget);
  ASSERT_TRUE(feed.ok()) << feed.error();
  // The leading "v" is dropped: "v1.2.3" becomes "1.2.3".
  EXPECT_EQ((*feed)->version, "1.2.3");
  EXPECT_EQ((*feed)->url, "https://dl.example/p.tar.gz");
  EXPECT_FALSE((*feed)->notes.has_value());
  EXPECT_FALSE((*feed)->pub_date.has_value());
}

TEST(Feed, Status204MeansNoUpdate) {
  // An empty body is not valid JSON, so this passes only because the status is judged before the
  // body is parsed.
  auto feed = parse_feed(204, "", kTarget);
  ASSERT_TRUE(feed.ok());
  EXPECT_FALSE(feed->has_value());
}

TEST(Feed, FailuresNameTheProblem) {
  struct Case {
    const char* name;
    long status;
    const char* body;
    const char* want;  // start of the failure text
  };
  // Each row breaks one thing. The rows with status 500, 404 and 302 expect the status in the
  // message, even where the body is unusable as well.
  const Case cases[] = {
      {"server error", 500, "{}", "The update feed answered with HTTP status 500."},
      {"not found", 404, "", "The update feed answered with HTTP status 404."},
      {"redirect left over", 302, "", "The update feed answered with HTTP status 302."},
      {"not json", 200, "<html>", "The update feed is not valid JSON."},
      {"truncated", 200, R"({"version":"0.2.0","url":)", "The update feed is not valid JSON."},
      {"array", 200, "[1,2]", "The update feed is not a JSON object."},
      {"no version", 200, R"({"url":"https://x/p","signature":"s"})",
       "the `version` field was not set on the updater response"},
      {"bad version", 200, R"({"version":"latest","url":"https://x/p","signature":"s"})",
       "invalid value for `version`: "},
      {"bad pub_date", 200, R"({"version":"0.2.0","pub_date":"yesterday","url":"https://x/p","signature":"s"})",
       "invalid value for `pub_date`: "},
      {"numeric pub_date", 200, R"({"version":"0.2.0","pub_date":1765000000,"url":"https://x/p","signature":"s"})",
       "invalid value for `pub_date`: "},
      {"no url", 200, R"({"version":"0.2.0","signature":"s"})",
       "the `url` field was not set on the updater response"},
      {"other targets only", 200,
       R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://x/p","signature":"s"}}})",
       "the `url` field was not set on the updater response"},
      {"no signature", 200, R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://x/p"}}})",
       "the `signature` field was not set on the updater response"},
      {"signature of wrong type", 200, R"({"version":"0.2.0","url":"https://x/p","signature":42})",
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto feed = parse_feed(c.status, c.body, kTarget);
    ASSERT_FALSE(feed.ok());
    // Tests for a prefix, because some messages go on with details of the rejected value.
    EXPECT_EQ(feed.error().rfind(c.want, 0), 0u) << feed.error();
  }
}
