# Debian packages `kestrix` and `marlowen` (make deb): CPack's DEB generator,
# one component per program, dependencies from dpkg-shlibdeps.
#
# Each package holds the program, its --help text, copyright and changelog in
# /usr/share/doc/<package>, a commented default configuration in
# /etc/<package>/<package>.conf (a conffile), a systemd unit and maintainer
# scripts that create the system user; Kestrix also has its datasets in
# /usr/share/kestrix/datasets (its unit's working directory).

set(KX_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(KX_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
# Debian 13 keeps units under /usr/lib, Debian 12 under /lib.
set(KX_SYSTEMD_UNIT_DIR /lib/systemd/system)
if(EXISTS /etc/debian_version)
  file(STRINGS /etc/debian_version kx_debian_version LIMIT_COUNT 1)
  if(kx_debian_version MATCHES "^([0-9]+)" AND CMAKE_MATCH_1 GREATER_EQUAL 13)
    set(KX_SYSTEMD_UNIT_DIR /usr/lib/systemd/system)
  elseif(kx_debian_version MATCHES "^(trixie|forky|sid)")
    set(KX_SYSTEMD_UNIT_DIR /usr/lib/systemd/system)
  endif()
endif()

# The --help texts and changelogs, made from the built programs: `make deb`
# builds this target before cpack runs.
set(kx_package_outputs "")
foreach(program kestrix marlowen)
  set(KX_PACKAGE ${program})
  configure_file(${KX_PACKAGING_DIR}/copyright.in ${KX_PACKAGE_FILES}/${program}/copyright @ONLY)
  if(program STREQUAL "kestrix")
    file(READ ${KX_PACKAGING_DIR}/copyright-kestrix-extra kx_extra)
    file(APPEND ${KX_PACKAGE_FILES}/${program}/copyright "${kx_extra}")
  endif()
  add_custom_command(
    OUTPUT ${KX_PACKAGE_FILES}/${program}/${program}-help.txt ${KX_PACKAGE_FILES}/${program}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
      -DVERSION=${PROJECT_VERSION} -DOUT_DIR=${KX_PACKAGE_FILES}/${program}
      -P ${CMAKE_SOURCE_DIR}/cmake/KxPackageDocs.cmake
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/KxPackageDocs.cmake
    COMMENT "Help text and changelog of ${program}")
  list(APPEND kx_package_outputs ${KX_PACKAGE_FILES}/${program}/${program}-help.txt)

  install(TARGETS ${program} RUNTIME DESTINATION bin COMPONENT ${program})
  install(FILES ${KX_PACKAGE_FILES}/${program}/${program}-help.txt ${KX_PACKAGE_FILES}/${program}/changelog.gz
                ${KX_PACKAGE_FILES}/${program}/copyright
          DESTINATION share/doc/${program} COMPONENT ${program})
  install(FILES ${KX_PACKAGING_DIR}/${program}/${program}.conf DESTINATION /etc/${program} COMPONENT ${program})
  install(FILES ${KX_PACKAGING_DIR}/${program}/${program}.service DESTINATION ${KX_SYSTEMD_UNIT_DIR}
          COMPONENT ${program})
endforeach()
add_custom_target(kx_package_files DEPENDS ${kx_package_outputs})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/datasets/ DESTINATION share/kestrix/datasets COMPONENT kestrix
        FILES_MATCHING PATTERN "*.txt")

# cpack installs what is built; it does not build the whole tree (tests) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kestrix developers <kestrix-dev@example.org>")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL kestrix marlowen)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_KESTRIX_PACKAGE_NAME kestrix)
set(CPACK_DEBIAN_KESTRIX_PACKAGE_DEPENDS "adduser")
set(CPACK_COMPONENT_KESTRIX_DESCRIPTION
  "ACARS receiver for an RTL-SDR dongle\n\
Kestrix receives ACARS messages of aircraft on the VHF air band with one\n\
RTL2832U dongle (local, or through an rtl_tcp server), shows them on a web\n\
page, writes log files and feeds other programs over TCP and UDP. It runs as\n\
the systemd service kestrix, configured in /etc/kestrix/kestrix.conf.")
set(CPACK_DEBIAN_KESTRIX_PACKAGE_CONTROL_EXTRA
  "${KX_PACKAGING_DIR}/kestrix/conffiles;${KX_PACKAGING_DIR}/kestrix/postinst;${KX_PACKAGING_DIR}/kestrix/prerm;${KX_PACKAGING_DIR}/kestrix/postrm")

set(CPACK_DEBIAN_MARLOWEN_PACKAGE_NAME marlowen)
# Marlowen loads librtlsdr at run time, so shlibdeps cannot see it.
set(CPACK_DEBIAN_MARLOWEN_PACKAGE_DEPENDS "adduser, librtlsdr0")
set(CPACK_COMPONENT_MARLOWEN_DESCRIPTION
  "AIS receiver for an RTL-SDR dongle\n\
Marlowen receives AIS messages of ships on both AIS channels with one RTL2832U\n\
dongle (local, or through an rtl_tcp server) and serves them as NMEA sentences\n\
to TCP clients and one UDP destination. It runs as the systemd service\n\
marlowen, configured in /etc/marlowen/marlowen.conf.")
set(CPACK_DEBIAN_MARLOWEN_PACKAGE_CONTROL_EXTRA
  "${KX_PACKAGING_DIR}/marlowen/conffiles;${KX_PACKAGING_DIR}/marlowen/postinst;${KX_PACKAGING_DIR}/marlowen/prerm;${KX_PACKAGING_DIR}/marlowen/postrm")

include(CPack)
