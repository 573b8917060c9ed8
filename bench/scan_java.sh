#!/usr/bin/env bash
# Speed of the Java scan against a bare tree-sitter parse of the same files,
# on the JDK's own sources (Debian's openjdk-17-source, one Gradle module per
# JDK module) and on the Android sources of the react-native npm package.
# Not a test: it prints figures.
#
#   bench/scan_java.sh [scratch-dir]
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
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
scratch="${1:-/tmp/vireloom-bench-java}"

prepare_jdk() {
  local dir="$scratch/jdk"
  [[ -f "$dir/settings.gradle" ]] && return
  mkdir -p "$scratch/download"
  (cd "$scratch/download" && ls openjdk-17-source_*.deb >/dev/null 2>&1 ||
    bench_apt_download openjdk-17-source)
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

report() {
  local name="$1" root="$2" list="$scratch/$1.files"
  (cd "$root" && find . -path '*/src/*' -name '*.java' -type f | sed 's|^\./||' | sort) > "$list"
  echo "corpus:            $name"
  "$bench_repo/bench/scan_language.sh" java "$root" "$list"
  echo
}

prepare_jdk
prepare_react_native
report jdk "$scratch/jdk"
report react-native-android "$scratch/react-native/package/ReactAndroid"
