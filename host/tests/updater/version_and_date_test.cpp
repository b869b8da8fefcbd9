/*
 * Checks how the updater orders versions, reads and writes timestamps, and decides whether a
 * signed package may be installed. The tests run tables of inputs through the parsers, whose
 * results hold either a value or an error text, so success is asserted before a value is used. The
 * last test builds on the version parser: it makes a feed release from a parsed version and passes
 * it to check_signed_version with the signed comment and the running version.
 */
#include <gtest/gtest.h>

#include "updater/rfc3339.hpp"
#include "updater/semver.hpp"
#include "updater/updater.hpp"

using namespace corvane::updater;

TEST(Semver, OrdersReleasesAndPreReleases) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // Numeric identifiers compare as numbers, so beta.2 comes before beta.11, and they sort before
  // text ones, so alpha.1 comes before alpha.beta. The last row uses the largest unsigned 64-bit
  // value, which must still parse.
  const Case cases[] = {
      {"0.1.0", "0.1.0", 0},
      {"0.1.0", "0.2.0", -1},
      {"1.0.0", "0.99.99", 1},
      {"0.1.10", "0.1.9", 1},                // numbers, not text
      {"1.0.0-alpha", "1.0.0", -1},          // a pre-release comes before its release
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},  // fewer identifiers first
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0+build.7", 0},  // build data does not order
      {"1.0.0-alpha", "0.9.0", 1},
      {"18446744073709551615.0.0", "1.0.0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = parse_semver(c.a);
    auto b = parse_semver(c.b);
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(compare_semver(*a, *b), c.want);
    // The swapped call must give the opposite sign, so each row also tests the reverse order.
    EXPECT_EQ(compare_semver(*b, *a), -c.want);
  }
}

TEST(Semver, RejectsWhatIsNotAVersion) {
  // Leading zeros are refused in the main numbers and in numeric pre-release identifiers.
  // 18446744073709551616 is one more than 64 bits can hold and must be refused, not wrap round to
  // 0.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "a.b.c",
                           "1.0.0-al pha", "18446744073709551616.0.0", " 1.0.0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_semver(text).ok());
  }
}

TEST(Rfc3339, ReadsOffsetsFractionsAndRejectsOtherForms) {
  struct Case {
    const char* text;
    long long want;
  };
  // An offset is subtracted to reach UTC: 12:40:02+01:00 is 11:40:02Z, and 23:59:59-00:30 on 29
  // February is 00:29:59Z on 1 March. Fractions of a second are dropped.
  const Case good[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-15T11:40:02Z", 1797334802},
      {"2026-12-15T12:40:02+01:00", 1797334802},
      {"2026-12-15t11:40:02.123456z", 1797334802},
      {"2024-02-29T23:59:59-00:30", 1709252999},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    auto t = parse_rfc3339(c.text);
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(*t, c.want);
  }
  // Among these are a 29 February outside a leap year, hour 24, an offset without its colon, a
  // decimal point with no digits and text after the end.
  for (const char* text : {"2026-12-15", "2026-12-15T11:40:02", "2026-12-15 11:40", "15/12/2026 11:40:02Z",
                           "2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z", "2026-12-15T24:00:00Z",
                           "2026-12-15T11:40:02+0100", "2026-12-15T11:40:02.Z", "2026-12-15T11:40:02Zjunk"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_rfc3339(text).ok());
  }
}

TEST(Rfc3339, FormatsTimestampsThatReadBack) {
  // Covers the epoch, the leap day of 2000 and the last second of 2099.
  for (long long t : {0LL, 951782400LL, 1797334802LL, 4102444799LL}) {
    auto text = format_iso8601_utc(t);
    auto back = parse_rfc3339(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(*back, t) << text;
  }
  EXPECT_EQ(format_iso8601_utc(1797334802), "2026-12-15T11:40:02Z");
}

TEST(SignedVersion, TheTrustedCommentMustNameTheOfferedVersionAndItMustBeNewer) {
  auto offered = [](const char* version) {
    feed_release release;
    release.version = version;
    // Dereferenced without a check, so every feed version in the table has to parse.
    release.parsed_version = *parse_semver(version);
    return release;
  };
  struct Case {
    const char* comment;
    const char* feed;
    const char* running;
    const char* refusal;  // nullptr: accepted
  };
  // Fields may be separated by tabs or spaces, and a leading "v" is ignored. The name must start
  // its field, so "myversion:" does not count, and an empty value is the same as none. An equal
  // running version is refused just like a higher one.
  const Case cases[] = {
      {"timestamp:1\tfile:p.tar.gz\tversion:0.2.0", "0.2.0", "0.1.0", nullptr},
      {"timestamp:1 file:p.tar.gz version:v0.2.0", "0.2.0", "0.1.0", nullptr},
      {"version:1.0.0-rc.1", "1.0.0-rc.1", "0.9.0", nullptr},
      // An older signed package served under a higher version.
      {"timestamp:1\tfile:p.tar.gz\tversion:0.1.5", "0.9.0", "0.1.0", "signed as version 0.1.5, but the feed offers"},
      {"timestamp:1\tfile:p.tar.gz", "0.2.0", "0.1.0", "names no version"},
      {"timestamp:1\tversion:", "0.2.0", "0.1.0", "names no version"},
      {"myversion:0.2.0", "0.2.0", "0.1.0", "names no version"},
      {"version:0.2.0", "0.2.0", "0.2.0", "not newer than the running version 0.2.0"},
      {"version:0.2.0", "0.2.0", "0.3.0", "not newer than the running version 0.3.0"},
      {"version:banana", "0.2.0", "0.1.0", "signed as version banana"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    auto checked = check_signed_version(c.comment, offered(c.feed), c.running);
    if (!c.refusal) {
      EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_NE(checked.error().find(c.refusal), std::string::npos) << checked.error();
      EXPECT_NE(checked.error().find("it was not installed"), std::string::npos) << checked.error();
    }
  }
}
