#!/usr/bin/env bash
# Installs what is missing and runs every test: the host unit tests, the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# cross-built tests and end-to-end runs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh all
jobs=$(nproc)

for preset in debug sanitize; do
  echo "== host tests ($preset)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

if [ -f cmake/toolchain-mingw32.cmake ] && [ -d shell ]; then
  echo "== Windows tests under Wine"
  cmake --preset windows -DVH_HOST_VHPACK="$PWD/build/debug/tools/vhpack/vhpack" >/dev/null
  cmake --build --preset windows -j "$jobs"
  ctest --preset windows
fi
