#!/usr/bin/env bash
# Installs what is missing and runs every test: the host unit tests, the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer, under
# ThreadSanitizer and under Valgrind, a short run of each fuzzer, and the
# cross-built tests and end-to-end runs under Wine.
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."

tools/setup.sh all
jobs=$(nproc)

for preset in debug sanitize; do
  echo "== host tests ($preset)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== ThreadSanitizer"
tools/run-tsan.sh
echo "== Valgrind"
tools/run-valgrind.sh
echo "== fuzzing, short run"
tools/run-fuzz.sh 25

echo "== Windows tests under Wine"
if ! wine --version >/dev/null 2>&1; then
  # The build registers the tests that need Wine as disabled then; CTest
  # lists them below among the tests not run.
  echo "== NOTE: Wine does not start on this machine (it runs no 32-bit programs):" \
       "the tests under Wine are not run, only the build and the checks without Wine"
fi
cmake --preset windows -DVH_HOST_VHPACK="$PWD/build/debug/tools/vhpack/vhpack" >/dev/null
cmake --build --preset windows -j "$jobs"
# The cross-built tests share one 32-bit prefix of the build's own. The
# window tests need an X server, and Wine's desktop process must start on
# it: the prefix is made and the tests run inside one virtual display.
export WINEPREFIX=$PWD/build/windows/wine-prefix WINEARCH=win32
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k 2>/dev/null || true
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wineboot -i >/dev/null 2>&1
  status=0
  # Wine itself now and then dies of SIGSEGV while it ends a test process
  # whose tests have all passed (tools/wine_exit_crashes.py says how it is
  # told apart). Such tests, and only they, run once more, and are counted
  # here; any other failure fails the run at once. Four Wine processes at a
  # time keep that crash rare (it comes with load).
  log=build/windows/windows-tests.log
  ctest --preset windows -j 4 --output-log "$log" || status=$?
  if [ "$status" -ne 0 ] && crashed=$(/usr/bin/python3 tools/wine_exit_crashes.py \
       "$log" build/windows/Testing/Temporary/LastTest.log); then
    echo "== $(echo "$crashed" | wc -l) test(s) passed, then Wine crashed ending the process: once more"
    status=0
    ctest --preset windows -I "0,0,0,$(echo "$crashed" | paste -sd,)" || status=$?
  fi
  wineserver -k 2>/dev/null
  exit $status' windows-tests
