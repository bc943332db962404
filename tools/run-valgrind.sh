#!/usr/bin/env bash
# Runs the host test programs under Valgrind's memory checker: any invalid
# access, use of an undefined value, or definite or indirect leak fails the
# run. vhpack, which the command tests start, is checked as well. The
# programs are those of the debug build (preset "debug").
#
# Usage: tools/run-valgrind.sh [SHARDS]   (parallel parts per program,
# default: the number of cores)
# Environment:
#   VH_VALGRIND_ORIGINS=1   also tell where each undefined value came from
#                           (--track-origins: the same errors are found, in
#                           about 2.5 times the time)
#   VH_VALGRIND_LIMIT=S     seconds one part may take (default 1800); a part
#                           still running then is stopped and fails
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."

if ! command -v valgrind >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends valgrind
fi

shards=${1:-$(nproc)}
build=build/debug
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$(nproc)"

logs=$build/valgrind-logs
rm -rf "$logs"
mkdir -p "$logs"
valgrind=(timeout --kill-after=30 "${VH_VALGRIND_LIMIT:-1800}"
          valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect
          --error-exitcode=1 --trace-children=yes --trace-children-skip='*/sh,*/bash')
[ "${VH_VALGRIND_ORIGINS:-0}" = 1 ] && valgrind+=(--track-origins=yes)

# Valgrind runs one thread at a time, so the two threads of a race test
# take turns at every system call and never race as they do natively: the
# install folder's race tests run in the other builds only.
export GTEST_FILTER='-*InstallFolderRaceTest*'
failed=0
for program in "$build"/tests/unit/vh_unit_tests "$build"/tests/posix/vh_posix_tests; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  echo "== $name under Valgrind ($shards parts)"
  pids=()
  for ((i = 0; i < shards; i++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
      "${valgrind[@]}" --log-file="$logs/$name.$i.%p.log" "$program" >"$logs/$name.$i.out" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      failed=1
      echo "   part $i FAILED: $logs/$name.$i.out" >&2
    fi
  done
  grep -h "^\[  PASSED  \]\|^\[  FAILED  \]" "$logs/$name".*.out | sed 's/^/   /' || true
done
# Valgrind's own reports, from every process it watched.
if grep -l "ERROR SUMMARY: [1-9]\|definitely lost: [1-9]\|indirectly lost: [1-9]" "$logs"/*.log 2>/dev/null; then
  failed=1
  echo "Valgrind reported errors; see the logs above" >&2
fi
[ $failed -eq 0 ] && echo "Valgrind: no error and no leak"
exit $failed
