/*
 * Parses semantic versions and orders them. The text is taken apart from the right: build part
 * first, then pre-release, then the three numbers, each piece being checked as it is cut off.
 * Comparison relies on what parsing has ensured, above all that numeric identifiers have no
 * leading zeros.
 */
#include "updater/semver.hpp"

#include <charconv>

namespace corvane::updater {
namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2", and the callers' checks then refuse the
// empty one. The views point into the text behind `s`, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  // Leading zeros are not allowed in numeric parts ("01" is not a version).
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // from_chars reports a value that does not fit in 64 bits, so 18446744073709551616 is refused
  // instead of wrapping round.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

result<semver> parse_semver(std::string_view text) {
  // Built by appending: GCC 12 warns (-Wrestrict) on `"literal" + std::string`, wrongly.
  auto bad = [&] { return fail(std::string(1, '"').append(text) + "\" is not a semantic version (MAJOR.MINOR.PATCH)"); };
  semver v;
  std::string_view rest = text;
  // The build part goes first because it may contain hyphens: in "1.0.0+a-b" the hyphen does not
  // begin a pre-release.
  if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    for (auto id : split(build, '.'))
      if (!is_identifier(id)) return bad();
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first hyphen separates; "1.0.0-a-b" has the single identifier "a-b".
  if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      // "01" is refused but "01a" is accepted, because the rule on leading zeros covers purely
      // numeric identifiers.
      if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return bad();
      v.pre_release.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch))
    return bad();
  return v;
}

int compare_semver(const semver& a, const semver& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty())
    return cmp(a.pre_release.empty(), b.pre_release.empty());
  // The first differing identifier decides, going from left to right.
  for (size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    bool xn = is_digits(x), yn = is_digits(y);
    if (xn && yn) {
      // Compare as numbers without overflow: shorter (no leading zeros) is smaller.
      if (int c = cmp(x.size(), y.size())) return c;
      if (int c = x.compare(y)) return cmp(c, 0);
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = x.compare(y)) {
      // Text is compared byte by byte, so capitals come before small letters: "RC" ranks below
      // "alpha".
      return cmp(c, 0);
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return cmp(a.pre_release.size(), b.pre_release.size());
}

}  // namespace corvane::updater
