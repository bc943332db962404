#!/usr/bin/env bash
# The main job end to end. Packs the sample update in examples/ with vhpack,
# checks it and installs it with vhpack into a fresh folder; then has vhpack
# make VHUpdater.exe carrying it (from the updater stub, built once) and runs
# it under Wine against a sample game folder (registered in the game's
# registry entry), answers its question,
# waits for the update to finish, prints the two final status lines, saves a
# screenshot (build/demo/updater.png), presses OK and compares the files.
#
# Runs on a virtual display (Xvfb) unless DISPLAY names one already.
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
top=$PWD
out=$top/build/demo

tools/setup.sh all
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target vhpack >/dev/null
vhpack=$top/build/release/tools/vhpack/vhpack

rm -rf "$out" && mkdir -p "$out/vhpack-game"
"$vhpack" create examples/sample-update -o "$out/sample.vha"
echo "== vhpack list"
"$vhpack" list "$out/sample.vha"
echo "== vhpack extract"
"$vhpack" extract "$out/sample.vha" -C "$out/vhpack-game"
diff -r examples/sample-update "$out/vhpack-game"

echo "== VHUpdater.exe: the updater stub (built once), then vhpack makes the executable"
cmake --preset windows -B "$out/windows" \
  -DVH_BZIP2_CACHE_DIR="$top/build/windows/_deps/bzip2" >/dev/null
cmake --build "$out/windows" -j "$jobs" --target VHUpdaterStub vh_wine_driver >/dev/null
updater=$out/VHUpdater.exe
driver=$out/windows/tests/wine/driver.exe
"$vhpack" create examples/sample-update -o "$updater" --stub "$out/windows/shell/VHUpdater-stub.exe"
"$vhpack" test "$updater" >/dev/null

export WINEPREFIX=$out/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xvfb_pid <&3
  read -r display <&3
  export DISPLAY=:$display
fi

echo "== a sample game folder on drive D:, registered for the game"
wineboot -i >/dev/null 2>&1
rm -f "$WINEPREFIX/dosdevices/z:"
mkdir -p "$out/drive-d/Varnholt/Data"
printf 'the game\n' > "$out/drive-d/Varnholt/Varnholt.exe"
printf 'version=1.0.0\n' > "$out/drive-d/Varnholt/Data/version.ini"
ln -sfn "$out/drive-d" "$WINEPREFIX/dosdevices/d:"
wine reg add 'HKLM\SOFTWARE\Orvessa\Varnholt' /v DisplayDevice /t REG_SZ /d 'D:\Varnholt' /f >/dev/null 2>&1

drive() { wine "$driver" "$@"; }
question='"Varnholt" Updater'
echo "== running VHUpdater.exe under Wine (display $DISPLAY)"
wine "$updater" &
updater_pid=$!
drive wait "$question" 30000 >/dev/null
echo "question: $(drive text "$question" 65535)"
drive click "$question" 6 >/dev/null
drive wait Update 20000 >/dev/null
drive wait-text Update 2 OK 120000 >/dev/null
echo "status line 1: $(drive text Update 1000)"
echo "status line 2: $(drive text Update 1001)"
import -window root "$out/updater.png"
echo "screenshot: $out/updater.png"
drive click Update 2 >/dev/null
status=0
wait "$updater_pid" || status=$?
echo "exit status: $status"
rm "$out/drive-d/Varnholt/Varnholt.exe"
diff -r examples/sample-update "$out/drive-d/Varnholt" && echo "== the game folder holds the update"
