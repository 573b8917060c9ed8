#!/usr/bin/env bash
# The Go scan against a bare parse of the same files, on the Go toolchain's
# own source tree (Debian's golang-1.19-src: one module, "std", with the
# "cmd" tree inside it). Not a test: it prints figures.
#
#   bench/scan_go.sh [scratch-dir]
#
# The package is downloaded and unpacked once into the scratch folder
# (default /tmp/vireloom-bench-go); nothing is installed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
scratch="${1:-/tmp/vireloom-bench-go}"
tree="$scratch/root/usr/share/go-1.19/src"
if [[ ! -f "$tree/go.mod" ]]; then
  mkdir -p "$scratch"
  (cd "$scratch" && bench_apt_download golang-1.19-src)
  dpkg -x "$scratch"/golang-1.19-src_*.deb "$scratch/root"
fi
exec "$bench_repo/bench/scan_language.sh" go "$tree"
