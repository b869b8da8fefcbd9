#pragma once
// A value or a failure text. Shaped so it can become std::expected<T, std::string>
// once the toolchain moves to C++23. (`error` is spelled corvane::error inside the class:
// the class has a member function of that name.)
#include <string>
#include <utility>
#include <variant>

namespace corvane {

struct error {
  std::string message;
};

inline error fail(std::string message) { return error{std::move(message)}; }

template <typename T>
class result {
 public:
  result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  result(corvane::error failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(m_state).message; }

 private:
  std::variant<T, corvane::error> m_state;
};

struct unit {};
using status = result<unit>;
inline status ok_status() { return unit{}; }

}  // namespace corvane
