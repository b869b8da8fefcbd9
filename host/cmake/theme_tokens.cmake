# The page theme's tokens that the window's first frame is drawn with, read by name from the
# page's stylesheet into a generated header: the host and the page take them from one place.
set(_theme_file "${CMAKE_CURRENT_SOURCE_DIR}/../page/theme/index.css")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_theme_file}")
file(READ "${_theme_file}" _theme)

set(_theme_lines "")
foreach(_token bg page-top page-bottom border text muted muted-strong accent accent-strong shadow-md shadow-lg
               radius-sm radius-xl font-sans titlebar-height titlebar-from titlebar-to titlebar-glow
               titlebar-pad-start titlebar-pad-end titlebar-brand-gap titlebar-dot-size titlebar-dot-halo
               titlebar-dot-halo-color titlebar-copy-gap titlebar-name-size titlebar-name-spacing
               titlebar-tagline-size window-control-width window-control-height window-control-gap
               window-control-bg card-from card-to loading-card-width loading-card-height loading-text-size)
  # The first declaration, at the start of a line (the :root block), is the token's value.
  if(NOT _theme MATCHES "\n[ \t]*--${_token}:[ \t]*([^;\n]+);")
    message(FATAL_ERROR "the page theme (${_theme_file}) declares no --${_token}: the window's first frame is drawn with it")
  endif()
  string(STRIP "${CMAKE_MATCH_1}" _value)
  string(MAKE_C_IDENTIFIER "${_token}" _name)
  string(APPEND _theme_lines "inline constexpr std::string_view ${_name} = R\"css(${_value})css\";\n")
endforeach()

file(CONFIGURE OUTPUT "${CORVANE_GENERATED_DIR}/core/theme_tokens.hpp" CONTENT "#pragma once
// Generated at configure time from the page theme's tokens (page/theme/index.css).
#include <string_view>

namespace corvane::theme_tokens {

@_theme_lines@
}  // namespace corvane::theme_tokens
" @ONLY)
