#!/usr/bin/env bash
# Speed of the JavaScript scan against a bare tree-sitter parse of the same
# files, on a workspace assembled from sizeable npm packages that ship their
# sources. Not a test: it prints figures.
#
#   bench/scan.sh [build-dir] [scratch-dir]
#
# The packages are installed once into the scratch folder (default
# /tmp/vireloom-bench) with install scripts disabled, then copied out of
# node_modules (which the scanner skips) into a yarn-style workspace.
#
# What the peak is made of: a syntax tree takes some 24 times the bytes of its
# text (typescript.js alone, 8.9 MB, peaks at 225 MB), so the few bundled
# files of the corpus decide it, parsed side by side on different threads, and
# a freed tree stays with the allocator arena of the thread that built it. A
# byte budget on the source parsed at once changes nothing by itself (the
# arenas keep what the trees took); with the arenas trimmed after each huge
# file it lowers the peak to 13-15x the source bytes but costs about twice the
# bare parse time, since the two largest files then parse one after the other.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build-javascript}"
scratch="${2:-/tmp/vireloom-bench}"
bench="$build/bench/bench_bare_parse"
# Override with VIRELOOM_BENCH_PACKAGES="name@version ..." (and a fresh scratch dir).
read -r -a packages <<<"${VIRELOOM_BENCH_PACKAGES:-typescript@5.6.3 rxjs@7.8.1 three@0.170.0 lodash-es@4.17.21 date-fns@4.1.0}"

[[ -x "$bench" ]] || ninja -C "$build" bench_bare_parse >/dev/null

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

field() { awk -v k="$1" '$1 == k { print $2 }'; }

# Times are the best of three rounds; peaks come from one-round runs of their
# own, since freed memory stays with the allocator from round to round.
scan_out="$("$bench" scan javascript "$scratch/workspace" "$scratch/modules.txt" 3)"
parse_out="$("$bench" parse javascript "$scratch/workspace" "$scratch/modules.txt" 3)"
scan_peak_out="$("$bench" scan javascript "$scratch/workspace" "$scratch/modules.txt" 1)"
parse_peak_out="$("$bench" parse javascript "$scratch/workspace" "$scratch/modules.txt" 1)"

files="$(field files <<<"$parse_out")"
bytes="$(field bytes <<<"$parse_out")"
scan_s="$(field seconds <<<"$scan_out")"
parse_s="$(field seconds <<<"$parse_out")"
peak="$(field peak_rss <<<"$scan_peak_out")"
parse_peak="$(field peak_rss <<<"$parse_peak_out")"
threads="$(field threads <<<"$parse_out")"

echo "packages:          ${packages[*]}"
echo "files scanned:     $files"
echo "bytes scanned:     $bytes ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }'))"
echo "threads:           $threads"
echo "scan wall time:    ${scan_s} s (best of 3)"
echo "bare parse time:   ${parse_s} s (best of 3, read + parse, all cores)"
echo "scan / bare parse: $(awk -v a="$scan_s" -v b="$parse_s" 'BEGIN { printf "%.2f", a / b }')"
ratio() { awk -v p="$1" -v b="$bytes" 'BEGIN { printf "%.2f", p / b }'; }
echo "scan peak memory:  $peak bytes ($(ratio "$peak")x the source bytes)"
echo "bare parse peak:   $parse_peak bytes ($(ratio "$parse_peak")x the source bytes)"
