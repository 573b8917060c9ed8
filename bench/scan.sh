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
# What the peak is made of: a syntax tree takes some 24 times the bytes of its
# text (typescript.js alone, 8.9 MB, peaks at 225 MB), so the few large files
# of the corpus decide it, and a freed tree stays with the allocator arena of
# the thread that built it. The scan builds the trees of sources of 256 KiB and
# more within a budget of 16 MiB of such sources at once and gives their memory
# back once they are freed (scanner/large_source.h): 11-13x the source bytes
# against 18-21x without, for a best wall time within a few percent of the
# one without. The bare parse does neither, so its peak is what the trees
# alone would take. Keeping typescript.js and tsc.js apart (a budget of 8 MiB)
# gives 9x, but parses them one after the other while the threads that took
# the next largest files wait: a third to a half more wall time.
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
