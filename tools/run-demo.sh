#!/usr/bin/env bash
# The main job end to end: packs the sample update in examples/ with vhpack,
# checks it, installs it into a fresh folder and shows the outcome.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh host
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target vhpack
vhpack=build/release/tools/vhpack/vhpack

out=build/demo
rm -rf "$out" && mkdir -p "$out/game"
"$vhpack" create examples/sample-update -o "$out/sample.vhp"
echo "== vhpack list"
"$vhpack" list "$out/sample.vhp"
echo "== vhpack extract into $out/game"
"$vhpack" extract "$out/sample.vhp" -C "$out/game"
diff -r examples/sample-update "$out/game" && echo "== installed files equal the sample update"
