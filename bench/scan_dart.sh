#!/usr/bin/env bash
# The Dart scan against a bare parse of the same files. Not a test: it prints
# figures.
#
#   bench/scan_dart.sh <dir> [build-dir]
#
# <dir> is any tree of Dart packages (each with its "pubspec.yaml"), for
# example a checkout of a public Dart monorepo; no corpus is fetched here.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:?usage: scan_dart.sh <dir> [build-dir]}"
exec "$repo/bench/scan_language.sh" dart "$dir" "${2:-$repo/build}"
