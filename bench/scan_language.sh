#!/usr/bin/env bash
# Speed of one language's scan of a directory against a bare tree-sitter parse
# of the same source files with the same grammar on the same cores. Not a
# test: it prints figures. Every per-language script prepares its corpus and
# hands it to this one.
#
#   bench/scan_language.sh <language> <dir> [file-list]
#
# The bare parse reads the files of `file-list` (paths relative to <dir>, one
# a line); without it, the source files that the scan's blocks name.
# VIRELOOM_BENCH_ROUNDS sets the rounds of the timed runs (default 3); the
# build directory is that of bench/lib.sh. With VIRELOOM_BENCH_COMMAND set (a
# subcommand such as "check-circles"), the CLI running that command over <dir>
# with `-l <language>` is timed as well, as a user would run it, and so is the
# bare parse run the same way: a process of one round from start to exit, so
# that both sides pay for starting a program and for its first, cold round
# (the in-process figures are the best of warm rounds).
#
# Wall times are the best of the rounds. Processor time, cores busy (processor
# time over wall time) and the peak come from a one-round run of their own,
# since freed memory stays with the allocator from round to round; on a
# machine shared with other work both sides get fewer cores.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

usage="usage: scan_language.sh <language> <dir> [file-list]"
language="${1:?$usage}"
dir="${2:?$usage}"
given_list="${3:-}"
rounds="${VIRELOOM_BENCH_ROUNDS:-3}"

bench_ensure_built
bench="$bench_build/bench/bench_bare_parse"
cli="$bench_build/apps/cli/vireloom"
command="${VIRELOOM_BENCH_COMMAND:-}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vireloom-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
load="$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo -)"

field() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

# measure <mode> <list>: the best of the rounds into $work/<mode>.best, one
# round into $work/<mode>.one and its "wall user system" seconds into
# $work/<mode>.time.
measure() {
  local mode="$1" list="$2"
  "$bench" "$mode" "$language" "$dir" "$list" "$rounds" >"$work/$mode.best"
  local TIMEFORMAT='%R %U %S'
  { time "$bench" "$mode" "$language" "$dir" "$list" 1 >"$work/$mode.one"; } 2>"$work/$mode.time"
}

# The scan writes the files its blocks name; the bare parse reads them unless
# a list was given.
measure scan "$work/scanned.txt"
measure parse "${given_list:-$work/scanned.txt}"

# measure_cli: the best wall time of the rounds into $work/cli.best, one
# round's "wall user system peak-KiB" into $work/cli.time. The command's exit
# status is not the benchmark's (check-circles answers 1 when it finds cycles).
measure_cli() {
  local best="" round start end
  for ((round = 0; round < rounds; round++)); do
    start="$(date +%s.%N)"
    "$cli" -l "$language" -p "$dir" "$command" >/dev/null 2>&1 || true
    end="$(date +%s.%N)"
    best="$(awk -v a="$best" -v s="$start" -v e="$end" \
      'BEGIN { t = e - s; if (a == "" || t < a) printf "%.4f", t; else print a }')"
  done
  echo "$best" >"$work/cli.best"
  best=""
  for ((round = 0; round < rounds; round++)); do
    start="$(date +%s.%N)"
    "$bench" parse "$language" "$dir" "${given_list:-$work/scanned.txt}" 1 >/dev/null
    end="$(date +%s.%N)"
    best="$(awk -v a="$best" -v s="$start" -v e="$end" \
      'BEGIN { t = e - s; if (a == "" || t < a) printf "%.4f", t; else print a }')"
  done
  echo "$best" >"$work/parse-program.best"
  /usr/bin/time -f '%e %U %S %M' -o "$work/cli.time" \
    "$cli" -l "$language" -p "$dir" "$command" >/dev/null 2>&1 || true
}
[[ -n "$command" ]] && measure_cli

bytes="$(field bytes "$work/parse.best")"
threads="$(field threads "$work/parse.best")"
scan_s="$(field seconds "$work/scan.best")"
parse_s="$(field seconds "$work/parse.best")"
cpu() { tail -1 "$work/$1.time" | awk '{ printf "%.2f", $2 + $3 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
busy() { tail -1 "$work/$1.time" | awk '{ if ($1 > 0) printf "%.1f", ($2 + $3) / $1; else print "-" }'; }
peak() {
  awk -v p="$(field peak_rss "$work/$1.one")" -v b="$bytes" \
    'BEGIN { printf "%d bytes (%.2fx the source bytes)", p, (b > 0 ? p / b : 0) }'
}

echo "language:          $language"
echo "directory:         $dir"
echo "files:             $(field files "$work/parse.best") parsed (source files the scan's blocks name: $(field files "$work/scan.best"))"
echo "bytes parsed:      $bytes ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }'))"
echo "threads:           $threads (load average before: $load)"
echo "wall time:         scan ${scan_s} s, bare parse ${parse_s} s (best of $rounds)"
echo "scan / bare parse: $(awk -v a="$scan_s" -v b="$parse_s" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
echo "processor time:    scan $(cpu scan) s, bare parse $(cpu parse) s (one round, user + system)"
echo "cores busy:        scan $(busy scan), bare parse $(busy parse), of $threads"
echo "peak memory:       scan $(peak scan)"
echo "                   bare parse $(peak parse)"
if [[ -n "$command" ]]; then
  cli_s="$(cat "$work/cli.best")"
  cli_peak="$(tail -1 "$work/cli.time" | awk '{ print $4 * 1024 }')"
  echo "command:           vireloom -l $language -p <dir> $command"
  echo "wall time:         $command ${cli_s} s (best of $rounds)"
  echo "$command / bare parse: $(ratio "$cli_s" "$parse_s")"
  program_s="$(cat "$work/parse-program.best")"
  echo "bare parse program: ${program_s} s (best of $rounds, one round a process, start to exit)"
  echo "$command / bare parse program: $(ratio "$cli_s" "$program_s")"
  echo "processor time:    $command $(cpu cli) s (one round, user + system)"
  echo "cores busy:        $command $(busy cli), of $threads"
  echo "peak memory:       $command $(awk -v p="$cli_peak" -v b="$bytes" \
    'BEGIN { printf "%d bytes (%.2fx the source bytes)", p, (b > 0 ? p / b : 0) }')"
fi
