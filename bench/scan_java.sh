#!/usr/bin/env bash
# Speed of the Java scan against a bare tree-sitter parse of the same files,
# on the JDK's own sources (Debian's openjdk-17-source, one Gradle module per
# JDK module) and on the Android sources of the react-native npm package.
# Not a test: it prints figures.
#
#   bench/scan_java.sh [build-dir] [scratch-dir]
#
# The corpora are fetched once into the scratch folder (default
# /tmp/vireloom-bench-java): the JDK's src.zip is unpacked with each module's
# sources moved to "<module>/src/main/java" beside a build.gradle, and a
# settings.gradle including every module is written; react-native comes from
# `npm pack` and its ReactAndroid folder is scanned as it ships.
#
# Java class blocks are named by package, not by file, so the files the bare
# parse reads are the ".java" files below the scanned modules' source folders
# rather than the list the scan writes.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
scratch="${2:-/tmp/vireloom-bench-java}"
bench="$build/bench/bench_bare_parse"

[[ -x "$bench" ]] || ninja -C "$build" bench_bare_parse >/dev/null

prepare_jdk() {
  local dir="$scratch/jdk"
  [[ -f "$dir/settings.gradle" ]] && return
  mkdir -p "$scratch/download"
  (cd "$scratch/download" && ls openjdk-17-source_*.deb >/dev/null 2>&1 ||
    apt-get download openjdk-17-source >/dev/null 2>&1)
  rm -rf "$scratch/download/x" "$scratch/download/src" "$dir"
  dpkg -x "$scratch"/download/openjdk-17-source_*.deb "$scratch/download/x"
  mkdir -p "$scratch/download/src" "$dir"
  (cd "$scratch/download/src" && unzip -q "$scratch"/download/x/usr/lib/jvm/openjdk-17/lib/src.zip)
  echo "rootProject.name = 'jdk'" > "$dir/settings.gradle.tmp"
  for module_dir in "$scratch"/download/src/*/; do
    module="$(basename "$module_dir")"
    mkdir -p "$dir/$module/src/main"
    mv "$module_dir" "$dir/$module/src/main/java"
    echo "// $module" > "$dir/$module/build.gradle"
    echo "include ':$module'" >> "$dir/settings.gradle.tmp"
  done
  mv "$dir/settings.gradle.tmp" "$dir/settings.gradle"
}

prepare_react_native() {
  local dir="$scratch/react-native"
  [[ -d "$dir/package/ReactAndroid" ]] && return
  mkdir -p "$dir"
  (cd "$dir" && npm pack react-native --silent >/dev/null && tar xzf react-native-*.tgz)
}

field() { awk -v k="$1" '$1 == k { print $2 }'; }

report() {
  local name="$1" root="$2"
  local list="$scratch/$name.files" scan_list="$scratch/$name.scan-list"
  # Times are the best of three rounds; peaks come from one-round runs of
  # their own, since freed memory stays with the allocator between rounds.
  local scan_out parse_out scan_peak_out parse_peak_out
  scan_out="$("$bench" scan java "$root" "$scan_list" 3)"
  (cd "$root" && find . -path '*/src/*' -name '*.java' -type f | sed 's|^\./||' | sort) > "$list"
  parse_out="$("$bench" parse java "$root" "$list" 3)"
  scan_peak_out="$("$bench" scan java "$root" "$scan_list" 1)"
  parse_peak_out="$("$bench" parse java "$root" "$list" 1)"

  local files bytes scan_s parse_s peak parse_peak threads
  files="$(field files <<<"$parse_out")"
  bytes="$(field bytes <<<"$parse_out")"
  scan_s="$(field seconds <<<"$scan_out")"
  parse_s="$(field seconds <<<"$parse_out")"
  peak="$(field peak_rss <<<"$scan_peak_out")"
  parse_peak="$(field peak_rss <<<"$parse_peak_out")"
  threads="$(field threads <<<"$parse_out")"
  ratio() { awk -v p="$1" -v b="$bytes" 'BEGIN { printf "%.2f", p / b }'; }

  echo "corpus:            $name ($root)"
  echo "files scanned:     $files"
  echo "bytes scanned:     $bytes ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }'))"
  echo "threads:           $threads"
  echo "scan wall time:    ${scan_s} s (best of 3)"
  echo "bare parse time:   ${parse_s} s (best of 3, read + parse, all cores)"
  echo "scan / bare parse: $(awk -v a="$scan_s" -v b="$parse_s" 'BEGIN { printf "%.2f", a / b }')"
  echo "scan peak memory:  $peak bytes ($(ratio "$peak")x the source bytes)"
  echo "bare parse peak:   $parse_peak bytes ($(ratio "$parse_peak")x the source bytes)"
  echo
}

prepare_jdk
prepare_react_native
report jdk "$scratch/jdk"
report react-native-android "$scratch/react-native/package/ReactAndroid"
