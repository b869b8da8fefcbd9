#pragma once
// What every fuzz target shares: the input as text, and a property check that stops the run
// with the input's place in the property when it does not hold.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/json.hpp"

namespace corvane::fuzz {

// Levels of arrays and objects in a value (a scalar has none).
inline std::size_t depth(const json& value) {
  std::size_t deepest = 0;
  if (value.is_structured()) {
    for (const auto& item : value) deepest = std::max(deepest, depth(item));
    return deepest + 1;
  }
  return 0;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void property_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
  std::abort();
}

}  // namespace corvane::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::corvane::fuzz::property_failed(#condition, __FILE__, __LINE__))
