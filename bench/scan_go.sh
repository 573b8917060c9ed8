#!/usr/bin/env bash
# The Go scan against a bare parse of the same files, on the Go toolchain's
# own source tree (Debian's golang-1.19-src: one module, "std", with the
# "cmd" tree inside it). Not a test: it prints figures.
#
#   bench/scan_go.sh [build-dir] [scratch-dir]
#
# The package is downloaded and unpacked once into the scratch folder
# (default /tmp/vireloom-bench-go); nothing is installed.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
scratch="${2:-/tmp/vireloom-bench-go}"
tree="$scratch/root/usr/share/go-1.19/src"

if [[ ! -f "$tree/go.mod" ]]; then
  mkdir -p "$scratch"
  (cd "$scratch" && apt-get download golang-1.19-src >/dev/null)
  dpkg -x "$scratch"/golang-1.19-src_*.deb "$scratch/root"
fi

exec "$repo/bench/scan_language.sh" go "$tree" "$build"
