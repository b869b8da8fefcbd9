# How the program is laid out on a desktop, for `cmake --install` and for the .deb that
# CPack makes from the same rules (scripts/release.sh). Every name and number comes from
# corvane.config.json through app_config.cmake (the CFG_* values).
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(_packaging_dir "${CMAKE_CURRENT_SOURCE_DIR}/../packaging")
set(_icons_dir "${CMAKE_CURRENT_SOURCE_DIR}/../icons")
set(_out "${CMAKE_CURRENT_BINARY_DIR}/packaging")
set(CORVANE_PACKAGE_NAME corvane-desktop)
set(CORVANE_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/${CORVANE_PACKAGE_NAME}")

# Dates in the metadata: the release script passes the commit's time (SOURCE_DATE_EPOCH), so
# the same commit always describes itself the same way; other builds use today.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  string(TIMESTAMP _epoch "%s" UTC)
endif()
execute_process(COMMAND date -u -d "@${_epoch}" +%Y-%m-%d OUTPUT_VARIABLE CFG_releaseDate OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND date -u -d "@${_epoch}" +%Y OUTPUT_VARIABLE CFG_releaseYear OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND date -u -R -d "@${_epoch}" OUTPUT_VARIABLE CFG_releaseDateRfc2822
                OUTPUT_STRIP_TRAILING_WHITESPACE)

# Debian orders "~" before anything, as semantic versions order a pre-release ("1.0.0-rc.1")
# before its release.
string(REPLACE "-" "~" CORVANE_DEB_VERSION "${CFG_version}")
set(CFG_debVersion "${CORVANE_DEB_VERSION}")

foreach(_template
    "${_icons_dir}/corvane-desktop.desktop.in"
    "${_packaging_dir}/copyright.in"
    "${_packaging_dir}/changelog.in"
    "${_packaging_dir}/corvane-desktop.1.in")
  get_filename_component(_name "${_template}" NAME_WLE)
  configure_file("${_template}" "${_out}/${_name}" @ONLY)
endforeach()
# AppStream wants the file named after the component's identifier.
set(_metainfo "${_out}/${CFG_identifier}.metainfo.xml")
configure_file("${_packaging_dir}/metainfo.xml.in" "${_metainfo}" @ONLY)

# Debian keeps the change log and manual pages compressed, without a time stamp inside.
foreach(_name changelog corvane-desktop.1)
  add_custom_command(OUTPUT "${_out}/${_name}.gz"
                     COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$1.gz\"" gzip "${_out}/${_name}"
                     DEPENDS "${_out}/${_name}" VERBATIM)
endforeach()
add_custom_target(corvane_packaging_files ALL DEPENDS "${_out}/changelog.gz" "${_out}/corvane-desktop.1.gz")

install(TARGETS corvane-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${_out}/corvane-desktop.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${_metainfo}" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${_icons_dir}/corvane-desktop.svg" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48)
  install(FILES "${_icons_dir}/png/corvane-desktop-${size}.png"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME corvane-desktop.png)
endforeach()
install(FILES "${_out}/corvane-desktop.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${_out}/copyright" "${_out}/changelog.gz" DESTINATION ${CORVANE_DOC_DIR})

# The .deb. Its dependencies are not a list kept by hand: dpkg-shlibdeps derives them from the
# libraries the executable links, packaging/depends_check.py those of the libraries it loads on
# first use (the release tests then check that each is covered).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "${CFG_company}")
set(CPACK_PACKAGE_VERSION "${CORVANE_DEB_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CFG_summary}")
set(CPACK_PACKAGE_DESCRIPTION "${CFG_productName} is the desktop control centre of the Corvane service,
where software developers and their teammates manage the applications they
sell: keys, feature flags, releases, the store, the customer portal, team
access and alerts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION "${CORVANE_DEB_VERSION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CFG_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CFG_homepage}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Run, not linked, so dpkg-shlibdeps cannot see them: WebKit's web process sandbox (bubblewrap)
# and the D-Bus proxy it puts between the sandbox and the session bus. The libraries follow.
set(_run_depends "bubblewrap, xdg-dbus-proxy")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_run_depends}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_THREADS 2)
# dpkg-shlibdeps sees only the libraries the executable links; the ones it loads itself on first
# use (libcurl, named in its .note.dlopen section) are added at packaging time, read from the
# built executable, after the programs it runs.
file(GENERATE OUTPUT "${_out}/cpack_project_config.cmake" CONTENT "
if(CPACK_GENERATOR STREQUAL \"DEB\")
  execute_process(COMMAND python3 \"${_packaging_dir}/depends_check.py\" --loaded-on-first-use
                          \"$<TARGET_FILE:corvane-desktop>\"
                  OUTPUT_VARIABLE _loaded_on_first_use OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS \"${_run_depends}\")
  if(_loaded_on_first_use)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS \", \${_loaded_on_first_use}\")
  endif()
endif()
")
set(CPACK_PROJECT_CONFIG_FILE "${_out}/cpack_project_config.cmake")
include(CPack)
