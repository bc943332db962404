# A Debian package of vhpack (cpack -G DEB in the build folder): the program,
# its manual page and, when VH_UPDATER_STUB is set, the updater stub.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vhpack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Makes, signs and checks Varnholt's downloadable updates")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "vhpack packs a folder into the update archive that VHUpdater.exe installs, "
    "writes the finished VHUpdater.exe from the updater stub it carries, signs it "
    "with osslsigncode, and lists, tests and extracts archives and built updaters.")
set(CPACK_PACKAGE_CONTACT "Varnholt updater developers")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)     # libc, libstdc++, libbz2 from the binary
set(CPACK_DEBIAN_PACKAGE_SUGGESTS osslsigncode)  # for --sign-*
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
