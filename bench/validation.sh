#!/bin/sh
# Builds and runs the validation benchmark; prints time and peak memory of
# cycle detection, cut suggestion and rule checking on synthetic models.
#   bench/validation.sh [build-dir] [packages modules-per-package refs-per-module]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
[ $# -gt 0 ] && shift
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" -j4 bench_validation >/dev/null
"$build/bench/bench_validation" "$@"
