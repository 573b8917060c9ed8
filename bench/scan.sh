#!/usr/bin/env bash
# Speed of the JavaScript scan against a bare tree-sitter parse of the same
# files, on a workspace assembled from sizeable npm packages that ship their
# sources. Not a test: it prints figures.
#
#   bench/scan.sh [scratch-dir]
#
# The packages are installed once into the scratch folder (default
# /tmp/vireloom-bench) with install scripts disabled, then copied out of
# node_modules (which the scanner skips) into a yarn-style workspace.
#
# What the peak is made of: a syntax tree takes some 130 to 160 bytes a token
# of its text, 24 times the bytes of usual code (typescript.js alone, 8.9 MB,
# peaks at 225 MB) but 120 times those of the asm.js builds of draco (120 MB
# for 0.95 MB), so the large files of the corpus decide it. Trees are built in
# memory that goes back to the system as soon as a tree is freed
# (scanner/performance/tree_memory.h), and the trees of sources of 256 KiB and
# more are started only while the tokens of the trees in flight and theirs fit
# in 3 million (scanner/performance/large_source.h). At the peak: the trees of
# typescript.js and tsc.js, parsed side by side, and a few smaller ones, the
# texts in flight, the program itself: some 9x the source bytes. The bare parse
# does none of this, so its peak is what the trees alone would take (21x). A
# budget of 2.3 million tokens parses typescript.js and tsc.js one after the
# other: under 8x, for some 1.4 times this wall time.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
scratch="${1:-/tmp/vireloom-bench}"
# Override with VIRELOOM_BENCH_PACKAGES="name@version ..." (and a fresh scratch dir).
read -r -a packages <<<"${VIRELOOM_BENCH_PACKAGES:-typescript@5.6.3 rxjs@7.8.1 three@0.170.0 lodash-es@4.17.21 date-fns@4.1.0}"

if [[ ! -f "$scratch/workspace/package.json" ]]; then
  mkdir -p "$scratch/install"
  (cd "$scratch/install" &&
    [[ -f package.json ]] || echo '{"name":"vireloom-bench-install","private":true}' > package.json
   cd "$scratch/install" &&
    npm install --ignore-scripts --no-audit --no-fund --silent "${packages[@]}")
  rm -rf "$scratch/workspace"
  mkdir -p "$scratch/workspace/packages"
  for spec in "${packages[@]}"; do
    name="${spec%@*}"
    mkdir -p "$(dirname "$scratch/workspace/packages/$name")"
    cp -R "$scratch/install/node_modules/$name" "$scratch/workspace/packages/$name"
  done
  echo '{"name":"vireloom-bench","private":true,"workspaces":["packages/*"]}' \
    > "$scratch/workspace/package.json"
fi

echo "packages:          ${packages[*]}"
exec "$bench_repo/bench/scan_language.sh" javascript "$scratch/workspace"
