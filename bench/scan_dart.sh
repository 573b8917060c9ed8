#!/usr/bin/env bash
# The Dart scan against a bare parse of the same files. Not a test: it prints
# figures.
#
#   bench/scan_dart.sh [dir]
#
# <dir> is any tree of Dart packages (each with its "pubspec.yaml"), for
# example a checkout of a public Dart monorepo. Without one, the Dart fixture
# trees of the tests are measured: small, so the figures show the fixed costs
# of a scan more than its speed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
dir="${1:-$bench_repo/tests/fixtures/dart}"
exec "$bench_repo/bench/scan_language.sh" dart "$dir"
