#!/usr/bin/env bash
# Builds VHUpdater.exe carrying an update.
#
#   tools/build-updater.sh [--folder DIR | --archive FILE] [--stub EXE] [-o OUTPUT]
#
# --folder DIR     a publisher's folder (default: the sample update in
#                  examples/sample-update)
# --archive FILE   a ready archive, as vhpack create writes it
# --stub EXE       the updater program to carry it (VHUpdater-stub.exe, or
#                  any built VHUpdater.exe); default: built here
# -o OUTPUT        where the executable goes (default: build/updater/VHUpdater.exe)
#
# Installs what is missing and builds the host vhpack; without --stub, also
# the stub (the updater with an empty archive slot) with the Windows cross
# build. vhpack then writes the executable, and `vhpack test` checks it.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

folder=examples/sample-update
archive=""
stub=""
output=build/updater/VHUpdater.exe
while [ $# -gt 0 ]; do
  case "$1" in
    --folder) folder=$2; archive=""; shift 2 ;;
    --archive) archive=$2; folder=""; shift 2 ;;
    --stub) stub=$2; shift 2 ;;
    -o) output=$2; shift 2 ;;
    -h|--help) sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "build-updater: unknown argument: $1" >&2; exit 1 ;;
  esac
done

if [ -n "$stub" ]; then tools/setup.sh host; else tools/setup.sh all; fi
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target vhpack >/dev/null
vhpack=$top/build/release/tools/vhpack/vhpack

work=$top/build/updater
mkdir -p "$work" "$(dirname "$output")"
if [ -z "$stub" ]; then
  cmake --preset windows -B "$work/windows" -DVH_BUILD_TESTS=OFF \
    -DVH_BZIP2_CACHE_DIR="$top/build/windows/_deps/bzip2" >/dev/null
  cmake --build "$work/windows" -j "$jobs" --target VHUpdaterStub >/dev/null
  stub=$work/windows/shell/VHUpdater-stub.exe
fi

if [ -n "$folder" ]; then
  "$vhpack" create "$folder" -o "$output" --exe --stub "$stub"
  carried=$folder
else
  "$vhpack" test "$archive" >/dev/null || { echo "build-updater: $archive is damaged" >&2; exit 2; }
  "$vhpack" create --archive "$archive" -o "$output" --exe --stub "$stub"
  carried=$archive
fi
"$vhpack" test "$output" >/dev/null
echo "built $output ($(stat -c %s "$output") bytes) carrying $carried"
