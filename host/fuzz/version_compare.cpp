// Version ordering: three versions from the input (separated by newlines). Whatever parses
// is ordered as a total order: reflexive, antisymmetric, transitive, and ignoring the build.
#include "fuzz_check.hpp"
#include "updater/semver.hpp"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::updater;
  std::string_view text = corvane::fuzz::as_text(data, size);
  std::vector<semver> versions;
  while (versions.size() < 3) {
    std::size_t end = text.find('\n');
    auto parsed = parse_semver(text.substr(0, end));
    if (parsed) versions.push_back(*parsed);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  auto sign = [](int c) { return (c > 0) - (c < 0); };
  for (const auto& a : versions) {
    FUZZ_CHECK(compare_semver(a, a) == 0);
    semver without_build = a;
    without_build.build.clear();
    FUZZ_CHECK(compare_semver(a, without_build) == 0);
    for (const auto& b : versions) {
      FUZZ_CHECK(sign(compare_semver(a, b)) == -sign(compare_semver(b, a)));
      for (const auto& c : versions) {
        if (compare_semver(a, b) <= 0 && compare_semver(b, c) <= 0) FUZZ_CHECK(compare_semver(a, c) <= 0);
      }
    }
  }
  return 0;
}
