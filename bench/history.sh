#!/usr/bin/env bash
# Speed of `history` over the last commits of a real repository against the
# time of scanning one checkout: with the commits measured side by side on
# every core and cheap checkouts (worktrees of the one repository, not
# clones), the walk of N commits costs far less than N scans one after the
# other. Not a test: it prints figures.
#
#   bench/history.sh <git repository or clone URL> [commits] [language] [build-dir]
#
# The repository is cloned once into a scratch folder (default
# /tmp/vireloom-bench-history); a local path is cloned without network.
set -euo pipefail

repo_root="$(cd "$(dirname "$0")/.." && pwd)"
source_repo="${1:?usage: bench/history.sh <git repository> [commits] [language] [build-dir]}"
commits="${2:-50}"
language="${3:-javascript}"
build="${4:-$repo_root/build}"
scratch="${VIRELOOM_BENCH_SCRATCH:-/tmp/vireloom-bench-history}"
vireloom="$build/apps/cli/vireloom"
[[ -x "$vireloom" ]] || ninja -C "$build" vireloom >/dev/null

if [[ ! -d "$scratch/repo/.git" ]]; then
  rm -rf "$scratch"
  mkdir -p "$scratch"
  git clone --quiet "$source_repo" "$scratch/repo"
fi
checkout="$scratch/repo"

seconds() { # runs "$@" quietly and prints its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

scanned=$("$vireloom" -q -p "$checkout" -l "$language" history --since 2000-01-01 \
  --limit "$commits" --all | grep -c '^| [0-9]' || true)
one_scan=$(seconds "$vireloom" -q -p "$checkout" -l "$language" check-circles)
walk=$(seconds "$vireloom" -q -p "$checkout" -l "$language" history --since 2000-01-01 \
  --limit "$commits" --all)
files=$(git -C "$checkout" ls-files | wc -l)

printf 'repository        %s\n' "$source_repo"
printf 'tracked files     %s\n' "$files"
printf 'commits walked    %s (measured: %s)\n' "$commits" "$scanned"
printf 'cores             %s\n' "$(nproc)"
printf 'one checkout scan %.2f s\n' "$one_scan"
printf 'history           %.2f s\n' "$walk"
printf 'per commit        %.3f s (%.1f scans of one checkout)\n' \
  "$(echo "$walk / ($scanned + 0.0001)" | bc -l)" "$(echo "$walk / $one_scan" | bc -l)"
