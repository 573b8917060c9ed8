#!/bin/sh
# Builds and runs the validation benchmark: wall time, processor time and peak
# memory of cycle detection, cut suggestion, rule checking, layer suggestion,
# the architecture summary and the preflight questions on a synthetic
# monorepo model (1,000 packages, 100,000 modules, 500,000 references) and on
# a dense 2,000-node tangle, each model in its own process.
#   bench/validation.sh [build-dir]
# On a fresh checkout the first run installs what the build needs and builds
# the tree (scripts/setup.sh); later runs rebuild only the benchmark.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
if [ ! -f "$here/node_modules/tree-sitter/vendor/tree-sitter/lib/src/lib.c" ]; then
  VIRELOOM_BUILD_DIR="$build" bash "$here/scripts/setup.sh"
elif [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$build" -j4 bench_validation >/dev/null
"$build/bench/bench_validation" monorepo
"$build/bench/bench_validation" dense
