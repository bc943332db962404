#!/usr/bin/env bash
# Installs, on Debian 12, the packages the project needs that are missing.
# Usage: tools/setup.sh [host|all]
#   host: the Linux build and its tests
#   all:  also the Windows cross build, Wine, and the fuzzing, thread and
#         memory checkers
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac

what=${1:-all}
host_packages=(cmake make g++ googletest libbz2-dev bzip2 osslsigncode openssl libssl-dev lintian)
windows_packages=(g++-mingw-w64-i686 wine wine32:i386 wine64 xvfb xdotool openbox x11-utils imagemagick
                  dpkg-dev python3-pefile)
checking_packages=(clang libclang-rt-14-dev valgrind)

packages=("${host_packages[@]}")
if [ "$what" = all ]; then
  packages+=("${windows_packages[@]}" "${checking_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if [ "$what" = all ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
