#!/usr/bin/env bash
# Speed of the Python scan against a bare tree-sitter parse of the same files,
# on real source trees that Debian ships. Not a test: it prints figures.
#
#   bench/scan_python.sh [scratch-dir]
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
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
scratch="${1:-/tmp/vireloom-bench-python}"
read -r -a packages <<<"${VIRELOOM_BENCH_PYTHON_PACKAGES:-python3-django python3-sympy}"



corpus_of() {
  local package="$1" dir="$scratch/$1"
  if [[ ! -d "$dir/x" ]]; then
    mkdir -p "$dir"
    (cd "$dir" && bench_apt_download "$package")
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
  source_list "$root" "$list"
  echo "package:           $package"
  "$bench_repo/bench/scan_language.sh" python "$root" "$list"
  echo
done
