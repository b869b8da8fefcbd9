#pragma once
// Member order matters across the bridge (the vault's account_snapshot must come back
// exactly as it was sent), so the host uses the order-keeping JSON type everywhere.
//
// JSON from outside the program (the vault file, the page's calls, the update feed, the
// settings file) is read with parse_json or json_builder, never json::parse: copying,
// printing and comparing a value recurse once per level of nesting, so a deeply nested
// document would exhaust the stack. Input nested deeper than kMaxJsonDepth is refused.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace corvane {

using json = nlohmann::ordered_json;

// Arrays and objects inside one another, counting the outermost. Real documents use a
// handful of levels; the bound keeps every recursion over a value shallow.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The failure text of parse_json for text that is not JSON at all.
inline constexpr std::string_view kNotValidJson = "not valid JSON";

// Reads one JSON value and nothing after it but white space. Failures: kNotValidJson,
// "nested more than 128 levels deep", or "not valid JSON (the member `x` appears twice)"
// (a repeated member name would leave it unclear which value counts).
result<json> parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Puts a value together from a reader's events, with the rules above: each call answers
// the refusal's text, or nothing when the event was taken. Members are appended in order
// without a search, so a large object costs no more than a large array.
class json_builder {
 public:
  explicit json_builder(std::size_t max_depth = kMaxJsonDepth) : m_max_depth(max_depth) {}

  std::optional<std::string> value(json scalar);
  std::optional<std::string> open(json container);  // an empty array or object
  void close();
  std::optional<std::string> key(std::string name);

  // Open arrays and objects; 0 before the outermost and after it has closed.
  std::size_t depth() const { return m_stack.size(); }
  // The member name the next value gets (inside an object).
  const std::string& pending_key() const { return m_keys.back(); }
  json& root() { return m_root; }

 private:
  json* place(json value);

  std::size_t m_max_depth;
  json m_root;
  std::vector<json*> m_stack;
  std::vector<std::string> m_keys;
  std::vector<std::set<std::string, std::less<>>> m_names;  // per open object
};

}  // namespace corvane
