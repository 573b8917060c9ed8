#!/usr/bin/env bash
# Speed of the Kotlin scan against a bare tree-sitter parse of the same
# files, per corpus. Not a test: it prints figures.
#
#   bench/scan_kotlin.sh [build-dir] [scratch-dir] [extra Gradle workspace ...]
#
# The first corpus is the Android library that the npm package react-native
# ships (Kotlin and Java under ReactAndroid/src/main/java), fetched once into
# the scratch folder (default /tmp/vireloom-bench-kotlin) and set up as a
# one-module Gradle workspace, since the package's own settings point the
# project elsewhere. Further workspaces given on the command line are
# measured as they are.
#
# The file blocks of a Kotlin scan carry package paths, not file paths, so the
# list of files for the bare parse is made here from the module paths of the
# scan's document and the source folders a module scan reads; the script
# prints the scan's own file-block count beside it as a check.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
scratch="${2:-/tmp/vireloom-bench-kotlin}"
shift $(( $# > 2 ? 2 : $# ))
bench="$build/bench/bench_bare_parse"
cli="$build/apps/cli/vireloom"

[[ -x "$bench" ]] || ninja -C "$build" bench_bare_parse >/dev/null
[[ -x "$cli" ]] || ninja -C "$build" vireloom >/dev/null

if [[ ! -f "$scratch/react-native/settings.gradle.kts" ]]; then
  mkdir -p "$scratch/download"
  (cd "$scratch/download" && npm pack --silent react-native >/dev/null && tar xzf react-native-*.tgz)
  rm -rf "$scratch/react-native"
  mkdir -p "$scratch/react-native"
  cp -R "$scratch/download/package/ReactAndroid" "$scratch/react-native/ReactAndroid"
  echo 'include(":ReactAndroid")' > "$scratch/react-native/settings.gradle.kts"
  # Its Kotlin lives in src/main/java, which detection does not look for; an
  # empty Kotlin source folder at the root (no module: the root has no build
  # script) lets the workspace be detected as Kotlin.
  mkdir -p "$scratch/react-native/src/main/kotlin"
fi

field() { awk -v k="$1" '$1 == k { print $2 }'; }

# The ".kt" files a module scan reads: for every module of the scan's own
# document, the first of src/main/kotlin, src/main/java and src, and every
# test and androidTest folder, less excluded and hidden folders (and, below
# a plain src, the test folders, which count as tests only).
source_list() {
  "$cli" -q -l kotlin -p "$1" scan | python3 -c '
import json, os, sys
root = sys.argv[1]
excluded = {"obj", "tmp", "dist", "venv", "temp", "build", "target", "vendor",
            "coverage", "__pycache__", "node_modules"}
def kotlin_files(top, skip):
    for folder, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d.lower() not in excluded
                         and os.path.join(folder, d) not in skip)
        for name in sorted(files):
            if name.endswith(".kt"):
                yield os.path.relpath(os.path.join(folder, name), root)
out = []
for module in json.load(sys.stdin)["roots"]:
    base = os.path.join(root, module["path"])
    tests = [os.path.join(base, d) for d in ("src/test/kotlin", "src/test/java",
             "src/androidTest/kotlin", "src/androidTest/java") if os.path.isdir(os.path.join(base, d))]
    main = next((os.path.join(base, d) for d in ("src/main/kotlin", "src/main/java", "src")
                 if os.path.isdir(os.path.join(base, d))), None)
    if main:
        out += kotlin_files(main, set(tests))
    for test in tests:
        out += kotlin_files(test, set())
print("\n".join(sorted(set(out))))
' "$1"
}

file_blocks() {
  "$cli" -q -l kotlin -p "$1" scan | grep -o '"kind":"File"' | wc -l
}

measure() {
  local dir="$1" list="$scratch/$(basename "$1").list"
  source_list "$dir" > "$list"
  # The scan mode writes its own (empty) list of named files; keep ours.
  local scan_out parse_out scan_peak_out parse_peak_out
  scan_out="$("$bench" scan kotlin "$dir" "$list.scan" 3)"
  parse_out="$("$bench" parse kotlin "$dir" "$list" 3)"
  scan_peak_out="$("$bench" scan kotlin "$dir" "$list.scan" 1)"
  parse_peak_out="$("$bench" parse kotlin "$dir" "$list" 1)"

  local files bytes scan_s parse_s peak parse_peak threads
  files="$(field files <<<"$parse_out")"
  bytes="$(field bytes <<<"$parse_out")"
  scan_s="$(field seconds <<<"$scan_out")"
  parse_s="$(field seconds <<<"$parse_out")"
  peak="$(field peak_rss <<<"$scan_peak_out")"
  parse_peak="$(field peak_rss <<<"$parse_peak_out")"
  threads="$(field threads <<<"$parse_out")"
  ratio() { awk -v p="$1" -v b="$bytes" 'BEGIN { printf "%.2f", p / b }'; }

  echo "corpus:            $dir"
  echo "files scanned:     $files (file blocks in the scan: $(file_blocks "$dir"))"
  echo "bytes scanned:     $bytes ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }'))"
  echo "threads:           $threads"
  echo "scan wall time:    ${scan_s} s (best of 3)"
  echo "bare parse time:   ${parse_s} s (best of 3, read + parse, all cores)"
  echo "scan / bare parse: $(awk -v a="$scan_s" -v b="$parse_s" 'BEGIN { printf "%.2f", a / b }')"
  echo "scan peak memory:  $peak bytes ($(ratio "$peak")x the source bytes)"
  echo "bare parse peak:   $parse_peak bytes ($(ratio "$parse_peak")x the source bytes)"
  echo
}

measure "$scratch/react-native"
for extra in "$@"; do measure "$extra"; done
