#!/usr/bin/env bash
# Builds the host tests with ThreadSanitizer (preset "tsan") and runs them.
# The extraction and the search run on real worker threads in several of
# them (tests/unit/fault_threads_test.cpp and the search thread tests); any
# report of the sanitizer fails the test that caused it.
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."

jobs=$(nproc)
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
