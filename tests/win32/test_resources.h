/* Resources of the Win32 test executable (beside the updater's own, which it
 * carries too). Read by windres and by the tests: plain #define lines. */
#ifndef VARNHOLT_TESTS_WIN32_TEST_RESOURCES_H
#define VARNHOLT_TESTS_WIN32_TEST_RESOURCES_H

/* The bytes of the test executable's resource 107 "CD_ARCHIVE". */
#define VH_TEST_ARCHIVE_TEXT "Varnholt test archive: not an update."

/* A dialog for the tests of the dialog operations. */
#define VH_TEST_DIALOG 900
#define VH_TEST_LINE 901
#define VH_TEST_DISABLED_LINE 902
#define VH_TEST_BAR 903
#define VH_TEST_CAPTION "Dialog under test"

/* A template number that the executable does not have. */
#define VH_TEST_MISSING_DIALOG 999

#endif
