#!/bin/sh
# Makes the Debian package of a build and has lintian check it: no error
# and no warning. Ends with 77 (skipped) where lintian or dpkg-deb is not
# installed.
#
# Usage: check_lintian.sh BUILD_DIR
set -eu
build=$1
command -v lintian >/dev/null && command -v dpkg-deb >/dev/null || {
  echo "check_lintian: lintian or dpkg-deb is not installed" >&2
  exit 77
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >/dev/null) || { echo "check_lintian: cpack failed" >&2; exit 1; }
deb=$(ls "$work"/vhpack_*.deb)
# lintian says it runs as root, which tells nothing of the package.
status=0
report=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
echo "$report" | grep -v '^running with root privileges' || true
[ "$status" -eq 0 ] || { echo "check_lintian: lintian found errors or warnings" >&2; exit 1; }
echo "lintian: no error and no warning in $(basename "$deb")"
