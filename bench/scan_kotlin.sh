#!/usr/bin/env bash
# Speed of the Kotlin scan against a bare tree-sitter parse of the same
# files, per corpus. Not a test: it prints figures.
#
#   bench/scan_kotlin.sh [scratch-dir] [extra Gradle workspace ...]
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
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
scratch="${1:-/tmp/vireloom-bench-kotlin}"
shift $(( $# > 1 ? 1 : $# ))
bench_ensure_built
cli="$bench_build/apps/cli/vireloom"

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
  echo "corpus:            $dir (file blocks in the scan: $(file_blocks "$dir"))"
  "$bench_repo/bench/scan_language.sh" kotlin "$dir" "$list"
  echo
}

measure "$scratch/react-native"
for extra in "$@"; do measure "$extra"; done
