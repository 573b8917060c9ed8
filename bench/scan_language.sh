#!/usr/bin/env bash
# Speed of one language's scan of a directory against a bare tree-sitter parse
# of the same source files with the same grammar on the same cores. Not a
# test: it prints figures.
#
#   bench/scan_language.sh <language> <dir> [build-dir]
#
# Times are the best of three rounds; peaks come from one-round runs of their
# own, since freed memory stays with the allocator from round to round. "cores
# busy" is the processor time of a one-round run over its wall time; on a
# machine shared with other work both sides get fewer cores.
set -euo pipefail

language="${1:?usage: scan_language.sh <language> <dir> [build-dir]}"
dir="${2:?usage: scan_language.sh <language> <dir> [build-dir]}"
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${3:-$repo/build}"
bench="$build/bench/bench_bare_parse"
list="$(mktemp "${TMPDIR:-/tmp}/vireloom-bench-list.XXXXXX")"
trap 'rm -f "$list"' EXIT

[[ -x "$bench" ]] || ninja -C "$build" bench_bare_parse >/dev/null

load="$(cut -d" " -f1 /proc/loadavg 2>/dev/null || echo -)"

field() { awk -v k="$1" '$1 == k { print $2 }'; }

scan_out="$("$bench" scan "$language" "$dir" "$list" 3)"
parse_out="$("$bench" parse "$language" "$dir" "$list" 3)"
scan_peak_out="$("$bench" scan "$language" "$dir" "$list" 1)"
parse_peak_out="$("$bench" parse "$language" "$dir" "$list" 1)"
busy() {
  { /usr/bin/time -f '%e %U %S' "$bench" "$1" "$language" "$dir" "$list" 1 >/dev/null; } 2>&1 |
    tail -1 | awk '{ if ($1 > 0) printf "%.1f", ($2 + $3) / $1; else print "-" }'
}
scan_busy="$(busy scan)"
parse_busy="$(busy parse)"

files="$(field files <<<"$parse_out")"
bytes="$(field bytes <<<"$parse_out")"
scan_s="$(field seconds <<<"$scan_out")"
parse_s="$(field seconds <<<"$parse_out")"
peak="$(field peak_rss <<<"$scan_peak_out")"
parse_peak="$(field peak_rss <<<"$parse_peak_out")"
threads="$(field threads <<<"$parse_out")"

echo "language:          $language"
echo "directory:         $dir"
echo "files scanned:     $files"
echo "bytes scanned:     $bytes ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }'))"
echo "threads:           $threads (load average before: $load)"
echo "scan wall time:    ${scan_s} s (best of 3)"
echo "bare parse time:   ${parse_s} s (best of 3, read + parse, all cores)"
echo "scan / bare parse: $(awk -v a="$scan_s" -v b="$parse_s" 'BEGIN { printf "%.2f", a / b }')"
echo "cores busy:        scan $scan_busy, bare parse $parse_busy, of $threads (one round each)"
ratio() { awk -v p="$1" -v b="$bytes" 'BEGIN { printf "%.2f", p / b }'; }
echo "scan peak memory:  $peak bytes ($(ratio "$peak")x the source bytes)"
echo "bare parse peak:   $parse_peak bytes ($(ratio "$parse_peak")x the source bytes)"
