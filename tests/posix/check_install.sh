#!/bin/sh
# Installs the build into a fresh prefix and makes the Debian package, and
# checks what they hold: vhpack, which runs; its manual page; and, when the
# build carries one (VH_UPDATER_STUB), the updater stub, which the installed
# vhpack finds by itself to write an updater that it then reads back.
#
# Usage: check_install.sh BUILD_DIR WITH_STUB(0|1)
set -eu
build=$1
with_stub=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
vhpack=$work/prefix/bin/vhpack
[ -x "$vhpack" ] || fail "no bin/vhpack"
"$vhpack" --help >/dev/null || fail "the installed vhpack does not run"
page=$work/prefix/share/man/man1/vhpack.1.gz
gzip -t "$page" || fail "no share/man/man1/vhpack.1.gz"
gzip -dc "$page" | grep -q '^\.TH VHPACK 1' || fail "vhpack.1.gz is not the manual page"

stub=$work/prefix/share/vhpack/VHUpdater-stub.exe
mkdir -p "$work/update/Data"
printf 'new data\n' >"$work/update/Data/file.txt"
if [ "$with_stub" = 1 ]; then
  [ -f "$stub" ] || fail "no share/vhpack/VHUpdater-stub.exe"
  "$vhpack" create "$work/update" -o "$work/VHUpdater.exe" || fail "create -o VHUpdater.exe failed"
  "$vhpack" test "$work/VHUpdater.exe" >/dev/null || fail "the updater it made does not test"
else
  [ ! -e "$stub" ] || fail "a stub installed without VH_UPDATER_STUB"
fi

if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
  (cd "$build" && cpack -G DEB -B "$work/package" >/dev/null) || fail "cpack -G DEB failed"
  deb=$(ls "$work"/package/vhpack_*.deb)
  contents=$(dpkg-deb -c "$deb")
  for path in ./usr/bin/vhpack ./usr/share/man/man1/vhpack.1.gz; do
    echo "$contents" | grep -q " $path\$" || fail "the package lacks $path"
  done
  if [ "$with_stub" = 1 ]; then
    echo "$contents" | grep -q " ./usr/share/vhpack/VHUpdater-stub.exe\$" ||
      fail "the package lacks the stub"
  fi
  for path in ./usr/share/doc/vhpack/copyright ./usr/share/doc/vhpack/changelog.Debian.gz \
              ./usr/share/doc/vhpack/README.md \
              ./usr/share/doc/vhpack/examples/sample-update/Data/version.ini; do
    echo "$contents" | grep -q " $path\$" || fail "the package lacks $path"
  done
  dpkg-deb -f "$deb" Depends | grep -q libbz2 || fail "the package does not depend on libbz2"
  dpkg-deb -f "$deb" Recommends | grep -q osslsigncode || fail "the package does not recommend osslsigncode"
fi
echo "installed and packaged: vhpack, vhpack(1)$([ "$with_stub" = 1 ] && echo ', the stub')"
