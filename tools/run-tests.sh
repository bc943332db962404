#!/usr/bin/env bash
# Installs what is missing and runs the tests, in two tiers.
#
# Usage: tools/run-tests.sh [--quick | --long]
#   (none)   every test, both tiers (what CI runs)
#   --quick  the quick tier, for use before every commit: the host unit
#            tests, the same under AddressSanitizer and
#            UndefinedBehaviorSanitizer, the Windows build and its tests
#            under Wine (all but the labels "stress" and "end-to-end");
#            under 2 minutes on 2 processors once the builds are there
#   --long   the long tiers: the heavy decoder and compressor tests (label
#            "stress") in those builds, ThreadSanitizer, Valgrind, a short
#            run of each fuzzer, and the end-to-end runs of the real
#            updater under Wine (label "end-to-end")
# Every test has a time limit (CTest TIMEOUT, or the test preset's).
set -euo pipefail
case "${1:-}" in
  -h | --help) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
  "" | --quick | --long) tier=${1:-all} ;;
  *) echo "unknown option: $1 (see --help)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

tools/setup.sh all
jobs=$(nproc)
long_labels='stress|end-to-end'
# ctest's label options for this tier
case "$tier" in
  --quick) select=(-LE "$long_labels") ;;
  --long) select=(-L "$long_labels") ;;
  *) select=() ;;
esac

for preset in debug sanitize; do
  echo "== host tests ($preset)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" "${select[@]}"
done

if [ "$tier" != --quick ]; then
  echo "== ThreadSanitizer"
  tools/run-tsan.sh
  echo "== Valgrind"
  tools/run-valgrind.sh
  echo "== fuzzing, short run"
  tools/run-fuzz.sh 25
fi

echo "== Windows tests under Wine"
if ! wine --version >/dev/null 2>&1; then
  # The build registers the tests that need Wine as disabled then; CTest
  # lists them below among the tests not run.
  echo "== NOTE: Wine does not start on this machine (it runs no 32-bit programs):" \
       "the tests under Wine are not run, only the build and the checks without Wine"
fi
cmake --preset windows -DVH_HOST_VHPACK="$PWD/build/debug/tools/vhpack/vhpack" >/dev/null
cmake --build --preset windows -j "$jobs"
# The cross-built tests share one 32-bit prefix of the build's own; each
# end-to-end scenario runs in a copy of another, on an X server of its own.
# The window tests need an X server, and Wine's desktop process must start
# on it: the prefix is made and the tests run inside one virtual display.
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
  ctest --preset windows -j 4 --output-log "$log" "$@" || status=$?
  if [ "$status" -ne 0 ] && crashed=$(/usr/bin/python3 tools/wine_exit_crashes.py \
       "$log" build/windows/Testing/Temporary/LastTest.log); then
    echo "== $(echo "$crashed" | wc -l) test(s) passed, then Wine crashed ending the process: once more"
    status=0
    ctest --preset windows -I "0,0,0,$(echo "$crashed" | paste -sd,)" || status=$?
  fi
  wineserver -k 2>/dev/null
  exit $status' windows-tests "${select[@]}"
