# A Debian package of vhpack (cpack -G DEB in the build folder): the program,
# its manual page, its documentation (the README, an example update folder,
# the copyright and changelog Debian asks for) and, when VH_UPDATER_STUB is
# set, the updater stub. Checked with lintian (tests/posix/check_lintian.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vhpack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes, signs and checks Varnholt's downloadable updates")
# Lines of at most 80 characters, as Debian's control files want them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "vhpack packs a folder into the update archive that VHUpdater.exe\n"
    "installs, writes the finished VHUpdater.exe from the updater stub it\n"
    "carries, signs it with osslsigncode, and lists, tests and extracts\n"
    "archives and built updaters.")
set(CPACK_PACKAGE_CONTACT "Varnholt updater developers <updater@varnholt.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)     # libc, libstdc++, libbz2, libssl from the binary
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS osslsigncode)  # for --sign-*
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

include(GNUInstallDirs)
set(_vh_doc ${CMAKE_INSTALL_DATADIR}/doc/vhpack)
set(_vh_changelog ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${_vh_changelog}
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > ${_vh_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(vhpack_changelog ALL DEPENDS ${_vh_changelog})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${_vh_changelog}
        ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${_vh_doc})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/sample-update
        DESTINATION ${_vh_doc}/examples)
include(CPack)
