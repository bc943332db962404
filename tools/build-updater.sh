#!/usr/bin/env bash
# Builds VHUpdater.exe carrying an update.
#
#   tools/build-updater.sh [--folder DIR | --archive FILE] [-o OUTPUT]
#
# --folder DIR     a publisher's folder, packed with vhpack (default:
#                  the sample update in examples/sample-update)
# --archive FILE   a ready archive, as vhpack create writes it
# -o OUTPUT        where the executable goes (default: build/updater/VHUpdater.exe)
#
# Installs what is missing, builds the host vhpack and the Windows program,
# and checks the result with `vhpack test`.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

folder=examples/sample-update
archive=""
output=build/updater/VHUpdater.exe
while [ $# -gt 0 ]; do
  case "$1" in
    --folder) folder=$2; archive=""; shift 2 ;;
    --archive) archive=$2; folder=""; shift 2 ;;
    -o) output=$2; shift 2 ;;
    -h|--help) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "build-updater: unknown argument: $1" >&2; exit 1 ;;
  esac
done

tools/setup.sh all
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target vhpack >/dev/null
vhpack=$top/build/release/tools/vhpack/vhpack

work=$top/build/updater
mkdir -p "$work" "$(dirname "$output")"
if [ -n "$folder" ]; then
  archive=$work/update.vha
  "$vhpack" create "$folder" -o "$archive"
fi
archive=$(cd "$(dirname "$archive")" && pwd)/$(basename "$archive")
"$vhpack" test "$archive" >/dev/null || { echo "build-updater: $archive is damaged" >&2; exit 2; }

cmake --preset windows -B "$work/windows" -DVH_BUILD_TESTS=OFF \
  -DVH_BZIP2_CACHE_DIR="$top/build/windows/_deps/bzip2" \
  -DVH_UPDATE_ARCHIVE="$archive" >/dev/null
cmake --build "$work/windows" -j "$jobs" --target VHUpdater >/dev/null
cp "$work/windows/shell/VHUpdater.exe" "$output"
"$vhpack" test "$output" >/dev/null
echo "built $output ($(stat -c %s "$output") bytes) carrying $archive"
