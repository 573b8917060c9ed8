#!/usr/bin/env bash
# Speed of the JavaScript scan on a real monorepo of many small packages, the
# vite repository (some 250 packages under packages/ and playground/, about
# 1,500 source files), against a bare tree-sitter parse of the same files. Not
# a test: it prints figures. Besides the library's scan it times the CLI's
# `check-circles` over the tree, which adds reading the configuration and
# cycle detection to the scan.
#
#   bench/scan_vite.sh [vite-dir]
#
# Without an argument the public repository is cloned once (--depth 1) into
# a scratch folder, $VIRELOOM_BENCH_VITE_SCRATCH or /tmp/vireloom-bench-vite.
# A given directory is only read.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

if [[ $# -gt 0 ]]; then
  tree="$1"
else
  scratch="${VIRELOOM_BENCH_VITE_SCRATCH:-/tmp/vireloom-bench-vite}"
  tree="$scratch/vite"
  if [[ ! -f "$tree/pnpm-workspace.yaml" ]]; then
    rm -rf "$tree"
    mkdir -p "$scratch"
    git clone --quiet --depth 1 https://github.com/vitejs/vite "$tree" >&2
  fi
fi
echo "commit:            $(git -C "$tree" rev-parse --short HEAD 2>/dev/null || echo -)"
VIRELOOM_BENCH_COMMAND="${VIRELOOM_BENCH_COMMAND:-check-circles}" \
  exec "$bench_repo/bench/scan_language.sh" javascript "$tree"
