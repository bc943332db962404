#!/usr/bin/env bash
# Runs the benchmarks and prints the results table (docs/performance.md says
# what each line measures and which settings there are).
#
#   bench/run.sh
#
# Installs what is missing (hyperfine, time, libbenchmark-dev, nsis, openbox and the
# project's own packages), builds the project in Release together with the
# benchmark programs (bench/CMakeLists.txt, in build/bench), then runs
# bench/bench.py. Work files and the table (results.md, results.json) go to
# VH_BENCH_WORK, build/bench-work unless set. Not part of the tests.
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
top=$PWD

tools/setup.sh all
bench_packages=(hyperfine time libbenchmark-dev tar findutils diffutils lbzip2 pbzip2 nsis 7zip openbox strace)
missing=()
for package in "${bench_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=${VH_BENCH_BUILD:-$top/build/bench}
cmake -S bench -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

exec /usr/bin/python3 bench/bench.py --source "$top" \
  --vhpack "$build/varnholt/tools/vhpack/vhpack" \
  --crc-bench "$build/vh_crc_bench" \
  --search-bench "$build/varnholt/locate/vh_search_bench"
