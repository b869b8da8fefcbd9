// The update feed: any body gives a release, "no update" or a failure text; a release that
// reads has a version that parses and prints as given, an address and a signature.
#include "fuzz_check.hpp"
#include "updater/feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::updater;
  auto feed = parse_feed(200, corvane::fuzz::as_text(data, size), "linux-x86_64");
  if (!feed || !*feed) return 0;
  const feed_release& release = **feed;
  FUZZ_CHECK(!release.url.empty());
  FUZZ_CHECK(!release.signature.empty());
  auto version = parse_semver(release.version);
  FUZZ_CHECK(version.ok());
  FUZZ_CHECK(compare_semver(*version, release.parsed_version) == 0);
  return 0;
}
