#!/usr/bin/env bash
# Speed of the Python scan against a bare tree-sitter parse of the same files,
# on real source trees that Debian ships. Not a test: it prints figures.
#
#   bench/scan_python.sh [build-dir] [scratch-dir]
#
# Each package is downloaded once into the scratch folder (default
# /tmp/vireloom-bench-python) with `apt-get download` and unpacked with
# `dpkg -x` (nothing is installed); its dist-packages directory is scanned.
#
# Python module blocks carry their package's path rather than a file's, so the
# list of parsed files is not read back from the workspace: it is every ".py"
# file below the corpus outside the directories the scanner excludes, which
# are the files the scan reads.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
scratch="${2:-/tmp/vireloom-bench-python}"
bench="$build/bench/bench_bare_parse"
# Override with VIRELOOM_BENCH_PYTHON_PACKAGES="name ..." (Debian package names).
read -r -a packages <<<"${VIRELOOM_BENCH_PYTHON_PACKAGES:-python3-django python3-sympy}"

[[ -x "$bench" ]] || ninja -C "$build" bench_bare_parse >/dev/null

field() { awk -v k="$1" '$1 == k { print $2 }'; }

corpus_of() {
  local package="$1" dir="$scratch/$1"
  if [[ ! -d "$dir/x" ]]; then
    mkdir -p "$dir"
    (cd "$dir" && apt-get download "$package" >/dev/null 2>&1 || {
      apt-get update -qq >/dev/null 2>&1 && apt-get download "$package" >/dev/null 2>&1
    })
    dpkg -x "$dir"/"$package"_*.deb "$dir/x"
  fi
  echo "$dir/x/usr/lib/python3/dist-packages"
}

source_list() {
  local root="$1" list="$2"
  (cd "$root" && find . \( -type d \( -name '.?*' -o -iname obj -o -iname tmp -o -iname dist \
      -o -iname venv -o -iname temp -o -iname build -o -iname target -o -iname vendor \
      -o -iname coverage -o -iname __pycache__ -o -iname node_modules \) -prune \) \
      -o -type f -name '*.py' ! -name '.*' -print | sed 's|^\./||' | sort) >"$list"
}

for package in "${packages[@]}"; do
  root="$(corpus_of "$package")"
  list="$scratch/$package.files"
  # Times are the best of three rounds; peaks come from one-round runs of
  # their own, since freed memory stays with the allocator between rounds.
  # CPU seconds (user + system) of three rounds: a figure that other work on
  # the machine changes much less than wall time.
  TIMEFORMAT='%U %S'
  scan_cpu="$({ time "$bench" scan python "$root" "$list.unused" 3 >"$scratch/scan.out"; } 2>&1)"
  scan_out="$(cat "$scratch/scan.out")"
  scan_peak_out="$("$bench" scan python "$root" "$list.unused" 1)"
  source_list "$root" "$list"
  parse_cpu="$({ time "$bench" parse python "$root" "$list" 3 >"$scratch/parse.out"; } 2>&1)"
  parse_out="$(cat "$scratch/parse.out")"
  parse_peak_out="$("$bench" parse python "$root" "$list" 1)"

  files="$(field files <<<"$parse_out")"
  bytes="$(field bytes <<<"$parse_out")"
  scan_s="$(field seconds <<<"$scan_out")"
  parse_s="$(field seconds <<<"$parse_out")"
  peak="$(field peak_rss <<<"$scan_peak_out")"
  parse_peak="$(field peak_rss <<<"$parse_peak_out")"
  threads="$(field threads <<<"$parse_out")"
  ratio() { awk -v p="$1" -v b="$bytes" 'BEGIN { printf "%.2f", p / b }'; }

  echo "package:           $package"
  echo "files scanned:     $files"
  echo "bytes scanned:     $bytes ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }'))"
  echo "threads:           $threads"
  echo "scan wall time:    ${scan_s} s (best of 3)"
  echo "bare parse time:   ${parse_s} s (best of 3, read + parse, all cores)"
  echo "scan / bare parse: $(awk -v a="$scan_s" -v b="$parse_s" 'BEGIN { printf "%.2f", a / b }')"
  cpu() { awk '{ printf "%.2f", ($1 + $2) / 3 }' <<<"$1"; }
  echo "scan cpu time:     $(cpu "$scan_cpu") s per round (user + system)"
  echo "bare parse cpu:    $(cpu "$parse_cpu") s per round (user + system)"
  echo "load average:      $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "scan peak memory:  $peak bytes ($(ratio "$peak")x the source bytes)"
  echo "bare parse peak:   $parse_peak bytes ($(ratio "$parse_peak")x the source bytes)"
  echo
done
