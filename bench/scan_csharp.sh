#!/usr/bin/env bash
# Speed of the C# scan against a bare tree-sitter parse of the same files, on
# a folder of real .NET repositories. Not a test: it prints figures.
#
#   bench/scan_csharp.sh [build-dir] [corpus-dir]
#
# The corpus is a folder holding checkouts of .NET repositories side by side
# (default /tmp/vireloom-bench-csharp/workspace), with no solution file of its
# own, so the scan walks it for project files. Figures in the notes came from
# eShop, MediatR, Newtonsoft.Json and CleanArchitecture.
#
# C# class blocks follow namespaces, not files, so the list of files for the
# bare parse cannot come from the scanned blocks: it is made here with the
# scanner's own file rules (".cs", not generated, not below bin, obj, hidden
# or excluded folders).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
corpus="${2:-/tmp/vireloom-bench-csharp/workspace}"
bench="$build/bench/bench_bare_parse"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

if [[ ! -d "$corpus" ]]; then
  echo "no corpus at $corpus: put checkouts of .NET repositories side by side there" >&2
  exit 2
fi
[[ -x "$bench" ]] || ninja -C "$build" bench_bare_parse >/dev/null

(cd "$corpus" &&
  find . -type d \( -name bin -o -name '.?*' -o -iname obj -o -iname tmp -o -iname temp \
      -o -iname dist -o -iname venv -o -iname build -o -iname target -o -iname vendor \
      -o -iname coverage -o -iname __pycache__ -o -iname node_modules \) -prune \
    -o -type f -name '*.cs' ! -name '*.g.cs' ! -name '*.Designer.cs' ! -name '*.AssemblyInfo.cs' \
    -print | sed 's|^\./||' | sort) > "$scratch/files.txt"

field() { awk -v k="$1" '$1 == k { print $2 }'; }

# Times are the best of three rounds; peaks come from one-round runs of their
# own, since freed memory stays with the allocator from round to round.
scan_out="$("$bench" scan csharp "$corpus" "$scratch/unused.txt" 3)"
parse_out="$("$bench" parse csharp "$corpus" "$scratch/files.txt" 3)"
scan_peak_out="$("$bench" scan csharp "$corpus" "$scratch/unused.txt" 1)"
parse_peak_out="$("$bench" parse csharp "$corpus" "$scratch/files.txt" 1)"

files="$(field files <<<"$parse_out")"
bytes="$(field bytes <<<"$parse_out")"
scan_s="$(field seconds <<<"$scan_out")"
parse_s="$(field seconds <<<"$parse_out")"
peak="$(field peak_rss <<<"$scan_peak_out")"
parse_peak="$(field peak_rss <<<"$parse_peak_out")"
threads="$(field threads <<<"$parse_out")"

echo "corpus:            $corpus ($(cd "$corpus" && ls | tr '\n' ' '))"
echo "files scanned:     $files"
echo "bytes scanned:     $bytes ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }'))"
echo "threads:           $threads"
echo "scan wall time:    ${scan_s} s (best of 3)"
echo "bare parse time:   ${parse_s} s (best of 3, read + parse, all cores)"
echo "scan / bare parse: $(awk -v a="$scan_s" -v b="$parse_s" 'BEGIN { printf "%.2f", a / b }')"
ratio() { awk -v p="$1" -v b="$bytes" 'BEGIN { printf "%.2f", p / b }'; }
echo "scan peak memory:  $peak bytes ($(ratio "$peak")x the source bytes)"
echo "bare parse peak:   $parse_peak bytes ($(ratio "$parse_peak")x the source bytes)"
