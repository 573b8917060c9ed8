#!/usr/bin/env bash
# Speed of the C# scan against a bare tree-sitter parse of the same files, on
# a folder of real .NET repositories. Not a test: it prints figures.
#
#   bench/scan_csharp.sh [corpus-dir]
#
# The corpus is a folder holding checkouts of .NET repositories side by side
# (default /tmp/vireloom-bench-csharp/workspace), with no solution file of its
# own, so the scan walks it for project files. Figures in the notes came from
# eShop, MediatR, Newtonsoft.Json and CleanArchitecture. Without such a folder
# the C# fixture trees of the tests are measured: small, so the figures show
# the fixed costs of a scan more than its speed.
#
# C# class blocks follow namespaces, not files, so the list of files for the
# bare parse cannot come from the scanned blocks: it is made here with the
# scanner's own file rules (".cs", not generated, not below bin, obj, hidden
# or excluded folders).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
corpus="${1:-/tmp/vireloom-bench-csharp/workspace}"
if [[ ! -d "$corpus" ]]; then
  echo "no corpus at $corpus: measuring the test fixtures instead" >&2
  corpus="$bench_repo/tests/fixtures/csharp"
fi
list="$(mktemp "${TMPDIR:-/tmp}/vireloom-bench-csharp.XXXXXX")"
trap 'rm -f "$list"' EXIT
(cd "$corpus" &&
  find . -type d \( -name bin -o -name '.?*' -o -iname obj -o -iname tmp -o -iname temp \
      -o -iname dist -o -iname venv -o -iname build -o -iname target -o -iname vendor \
      -o -iname coverage -o -iname __pycache__ -o -iname node_modules \) -prune \
    -o -type f -name '*.cs' ! -name '*.g.cs' ! -name '*.Designer.cs' ! -name '*.AssemblyInfo.cs' \
    -print | sed 's|^\./||' | sort) > "$list"
echo "corpus:            $corpus ($(cd "$corpus" && ls | tr '\n' ' '))"
"$bench_repo/bench/scan_language.sh" csharp "$corpus" "$list"
