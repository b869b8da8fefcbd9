#pragma once
// Release versions as MAJOR.MINOR.PATCH with optional pre-release and build parts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace corvane::updater {

struct semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  std::string build;                     // ignored when ordering
};

result<semver> parse_semver(std::string_view text);

// Negative, zero or positive like strcmp; follows semantic-versioning precedence
// (a pre-release sorts before its release, numeric identifiers compare as numbers).
int compare_semver(const semver& a, const semver& b);

}  // namespace corvane::updater
