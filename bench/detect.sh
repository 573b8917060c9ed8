#!/usr/bin/env bash
# Language detection and the nested-root search over a synthetic monorepo:
# a root manifest, a deep source tree without markers (every directory of it
# is tested by detection), workspace packages, and an excluded node_modules.
# Prints the figures of bench_detect. Usage: bench/detect.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
ninja -C "$build" bench_detect >/dev/null
tree="${TMPDIR:-/tmp}/vireloom-bench-detect"
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
def touch(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
touch(f"{root}/Cargo.toml", "[workspace]\n")
touch(f"{root}/yarn.lock")
# 2,000 marker-free directories of 20 files each, three levels deep.
for a in range(20):
    for b in range(10):
        for c in range(10):
            for f in range(20):
                touch(f"{root}/src/m{a}/s{b}/d{c}/file{f}.rs", "fn main() {}\n")
# 300 JavaScript packages, each with a small tree.
for p in range(300):
    touch(f"{root}/packages/pkg-{p}/package.json", '{"name": "pkg-%d"}\n' % p)
    for d in range(5):
        for f in range(8):
            touch(f"{root}/packages/pkg-{p}/src/d{d}/f{f}.ts", "export {};\n")
# An excluded dependency folder of 10,000 files.
for p in range(500):
    for f in range(20):
        touch(f"{root}/node_modules/dep{p}/lib/f{f}.js", "module.exports = 1;\n")
touch(f"{root}/.complete")
PY
fi
echo "tree: $tree"
"$build/bench/bench_detect" "$tree" javascript
