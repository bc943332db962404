#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, ASan, UBSan) and runs
# them side by side, each on its seed corpus for a while.
#
# Usage: tools/run-fuzz.sh [SECONDS] [WORKERS]
#   SECONDS  per target (default 25: the short run of CI)
#   WORKERS  parallel fuzzing processes per target (default 1)
# A longer run, for instance half an hour per target on 8 cores:
#   tools/run-fuzz.sh 1800 8
#
# What each target learns is kept in build/fuzz/corpus/<target>/ and is
# taken up again by the next run; a crash, leak or timeout is written to
# build/fuzz/findings/<target>/ and makes the script exit with 1.
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."

seconds=${1:-25}
workers=${2:-1}

need=()
command -v clang++ >/dev/null || need+=(clang)
dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q 'install ok installed' ||
  need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# target  seed folder  dictionary
targets=(
  "vh_fuzz_table archive archive.dict"
  "vh_fuzz_extract archive archive.dict"
  "vh_fuzz_pe_resource pe pe.dict"
  "vh_fuzz_pe_writer pe-writer pe.dict"
)

# The extraction target makes its game folders below TMPDIR; a fuzzing
# process that is ended (a worker of -fork, a crash) cannot remove its own.
export TMPDIR=$PWD/build/fuzz/tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

# The targets run side by side, each bounded: a target still running a
# minute past its time is stopped and counted as failed.
fuzz() {
  local target=$1 seeds=$2 dict=$3
  local work=build/fuzz/corpus/$target findings=build/fuzz/findings/$target
  mkdir -p "$work" "$findings"
  local parallel=()
  [ "$workers" -gt 1 ] && parallel=(-fork="$workers" -ignore_crashes=0)
  timeout --kill-after=10 $((seconds + 60)) \
    build/fuzz/tests/fuzz/"$target" "$work" "tests/fuzz/corpus/$seeds" \
      -dict="tests/fuzz/$dict" -max_total_time="$seconds" -max_len=16384 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "${parallel[@]}" 2>"$findings/log.txt"
}

echo "== ${#targets[@]} targets side by side: $seconds s each"
pids=()
for line in "${targets[@]}"; do
  read -r target seeds dict <<<"$line"
  fuzz "$target" "$seeds" "$dict" &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  read -r target _ _ <<<"${targets[$i]}"
  findings=build/fuzz/findings/$target
  echo "== $target"
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "   FOUND a failure (or ran past its time); the input is in $findings/" >&2
    grep -E "ERROR|SUMMARY|fuzzer:" "$findings/log.txt" | head -5 >&2 || true
  fi
  grep -E "^stat::(number_of_executed_units|new_units_added|peak_rss_mb)|cov: " \
    "$findings/log.txt" | tail -4 | sed 's/^/   /'
done
rm -rf "$TMPDIR"
exit $failed
