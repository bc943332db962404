#!/bin/sh
# Fetch the libbzip2 1.0.8 sources from Debian's source package "bzip2" into
# a cache folder, once.
#
#   fetch-bzip2-source.sh <cache-dir>
#
# Afterwards <cache-dir>/bzip2-1.0.8 holds the unpacked upstream sources and
# <cache-dir>/download the files that apt fetched (.dsc, orig and debian
# tarballs). When the sources are there already, nothing is fetched.
#
# apt fetches the package and verifies it against the archive's signed
# indexes. The machine's apt configuration is left alone: the deb-src entry is
# a copy of the machine's own Debian entry, written into a private sources
# file, and apt's lists and cache live in a private folder that is removed
# when the fetch is done.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 <cache-dir>" >&2
  exit 2
fi

cache=$1
version=1.0.8
src=$cache/bzip2-$version
orig=bzip2_$version.orig.tar.gz

if [ -f "$src/bzlib.c" ]; then
  exit 0
fi

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
src=$cache/bzip2-$version
download=$cache/download
apt_dir=$cache/apt

# Turn the machine's own Debian entries into deb-src entries.
write_source_entries() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # deb822: stanzas separated by blank lines; each one that offers binary
    # packages is copied with its Types line replaced.
    awk 'function flush(  i) {
           if (binary) {
             for (i = 0; i < n; i++)
               print (lines[i] ~ /^Types:/ ? "Types: deb-src" : lines[i])
             print ""
           }
           n = 0; binary = 0
         }
         /^[[:space:]]*$/ { flush(); next }
         { lines[n++] = $0 }
         /^Types:.*[[:space:]]deb([[:space:]]|$)/ { binary = 1 }
         END { flush() }' /etc/apt/sources.list.d/debian.sources \
      > "$apt_dir/sources.list.d/debian-src.sources"
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list \
      > "$apt_dir/sources.list"
  else
    echo "fetch-bzip2-source: no Debian apt source entry found" >&2
    exit 1
  fi
}

fetch_with_apt() {
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" \
           "$apt_dir/cache/archives/partial" "$apt_dir/download"
  : > "$apt_dir/sources.list"
  write_source_entries
  # apt downloads as the unprivileged user _apt when run as root; let it
  # write into the private folders.
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown -R _apt "$apt_dir/lists" "$apt_dir/cache" "$apt_dir/download"
  fi
  set -- \
    -o "Dir::Etc::SourceList=$apt_dir/sources.list" \
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" \
    -o "Dir::State::Lists=$apt_dir/lists" \
    -o "Dir::Cache=$apt_dir/cache"
  apt-get -q "$@" update
  (cd "$apt_dir/download" && apt-get -q "$@" source --download-only bzip2)
  if [ ! -f "$apt_dir/download/$orig" ]; then
    echo "fetch-bzip2-source: apt did not bring $orig" >&2
    exit 1
  fi
  rm -rf "$download"
  mv "$apt_dir/download" "$download"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R 0:0 "$download"
  fi
  rm -rf "$apt_dir"
}

if [ ! -f "$download/$orig" ]; then
  fetch_with_apt
fi

# Unpack the upstream tarball beside the final place, then move it there, so
# that an interrupted run never leaves a half-filled source folder. Debian's
# patches change only the command-line tools, the shell scripts, the Makefile
# and the manual, never the library files, so the upstream tarball is what is
# built.
unpack=$(mktemp -d "$cache/unpack.XXXXXX")
tar -xzf "$download/$orig" -C "$unpack"
if [ ! -f "$unpack/bzip2-$version/bzlib.c" ]; then
  echo "fetch-bzip2-source: $orig holds no bzip2-$version/bzlib.c" >&2
  rm -rf "$unpack"
  exit 1
fi
rm -rf "$src"
mv "$unpack/bzip2-$version" "$src"
rm -rf "$unpack"
