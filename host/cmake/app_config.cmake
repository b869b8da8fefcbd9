# One source of truth for the compiled-in configuration: corvane.config.json at the
# repository root, with the build-time overrides the page build also honours.
set(_config_file "${CMAKE_CURRENT_SOURCE_DIR}/../corvane.config.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_config_file}")
file(READ "${_config_file}" _config)

foreach(_key productName version identifier company summary homepage maintainer serviceOrigin devPageOrigin
             updaterPublicKey)
  string(JSON _value ERROR_VARIABLE _err GET "${_config}" ${_key})
  if(_err)
    set(_value "")
  endif()
  set(CFG_${_key} "${_value}")
endforeach()

if(CORVANE_SERVICE_ORIGIN)
  set(CFG_serviceOrigin "${CORVANE_SERVICE_ORIGIN}")
elseif(DEFINED ENV{CORVANE_SERVICE_ORIGIN} AND NOT "$ENV{CORVANE_SERVICE_ORIGIN}" STREQUAL "")
  set(CFG_serviceOrigin "$ENV{CORVANE_SERVICE_ORIGIN}")
endif()
if(CORVANE_UPDATER_PUBKEY)
  set(CFG_updaterPublicKey "${CORVANE_UPDATER_PUBKEY}")
elseif(DEFINED ENV{CORVANE_UPDATER_PUBKEY} AND NOT "$ENV{CORVANE_UPDATER_PUBKEY}" STREQUAL "")
  set(CFG_updaterPublicKey "$ENV{CORVANE_UPDATER_PUBKEY}")
endif()
string(REGEX REPLACE "/+$" "" CFG_serviceOrigin "${CFG_serviceOrigin}")

set(CORVANE_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/src/core/app_config.hpp.in"
               "${CORVANE_GENERATED_DIR}/core/app_config.hpp" @ONLY)
message(STATUS "Corvane service origin: ${CFG_serviceOrigin}")
