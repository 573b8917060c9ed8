#!/bin/sh
# Builds and runs the validation benchmark: time and peak memory of cycle
# detection, cut suggestion, rule checking, layer suggestion, the architecture
# summary and the preflight questions on a synthetic monorepo model
# (1,000 packages, 100,000 modules, 500,000 references) and on a dense
# 2,000-node tangle, each in its own process.
#   bench/validation.sh [build-dir]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" -j4 bench_validation >/dev/null
"$build/bench/bench_validation" monorepo
"$build/bench/bench_validation" dense
