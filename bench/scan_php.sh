#!/usr/bin/env bash
# Speed of the PHP scan against a bare tree-sitter parse of the same files, on
# a Composer workspace assembled from the PHP sources that Debian ships for
# two large frameworks. Not a test: it prints figures.
#
#   bench/scan_php.sh [build-dir] [scratch-dir]
#
# The packages are downloaded once into the scratch folder (default
# /tmp/vireloom-bench-php) with `apt-get download` and unpacked with
# `dpkg -x` (nothing is installed). Debian lays the classes out by namespace
# under /usr/share/php and ships no composer.json, so the workspace gets the
# PSR-4 mappings the frameworks declare upstream, the Laravel one with its
# array-valued prefix included.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
scratch="${2:-/tmp/vireloom-bench-php}"
bench="$build/bench/bench_bare_parse"
# Override with VIRELOOM_BENCH_DEBS="package ..." (and a fresh scratch dir).
read -r -d '' -a debs <<<"${VIRELOOM_BENCH_DEBS:-php-laravel-framework php-illuminate-auth php-illuminate-bus
  php-illuminate-cache php-illuminate-collections php-illuminate-config php-illuminate-console
  php-illuminate-container php-illuminate-contracts php-illuminate-database php-illuminate-events
  php-illuminate-filesystem php-illuminate-http php-illuminate-log php-illuminate-macroable
  php-illuminate-pipeline php-illuminate-queue php-illuminate-routing php-illuminate-session
  php-illuminate-support php-illuminate-validation php-illuminate-view php-symfony-console
  php-symfony-dependency-injection php-symfony-http-kernel php-symfony-http-foundation
  php-symfony-routing php-symfony-form php-symfony-validator php-symfony-serializer
  php-symfony-cache php-symfony-config php-symfony-framework-bundle php-symfony-security-core
  php-symfony-security-http php-symfony-event-dispatcher php-symfony-translation
  php-symfony-finder php-symfony-process}" || true

[[ -x "$bench" ]] || ninja -C "$build" bench_bare_parse >/dev/null

if [[ ! -f "$scratch/workspace/composer.json" ]]; then
  mkdir -p "$scratch/debs" "$scratch/unpacked"
  (cd "$scratch/debs" && apt-get download "${debs[@]}" >/dev/null 2>&1)
  for deb in "$scratch"/debs/*.deb; do dpkg -x "$deb" "$scratch/unpacked"; done
  rm -rf "$scratch/workspace"
  mkdir -p "$scratch/workspace/src/Symfony"
  cp -R "$scratch/unpacked/usr/share/php/Illuminate" "$scratch/workspace/src/"
  cp -R "$scratch/unpacked/usr/share/php/Symfony/Component" \
        "$scratch/unpacked/usr/share/php/Symfony/Bundle" "$scratch/workspace/src/Symfony/"
  cat > "$scratch/workspace/composer.json" <<'JSON'
{
  "name": "vireloom/bench-frameworks",
  "autoload": {
    "psr-4": {
      "Illuminate\\": "src/Illuminate/",
      "Illuminate\\Support\\": ["src/Illuminate/Macroable/", "src/Illuminate/Collections/"],
      "Symfony\\Bundle\\": "src/Symfony/Bundle/",
      "Symfony\\Component\\": "src/Symfony/Component/"
    }
  }
}
JSON
fi

field() { awk -v k="$1" '$1 == k { print $2 }'; }

# Times are the best of five rounds; peaks come from one-round runs of their
# own, since freed memory stays with the allocator from round to round.
scan_out="$("$bench" scan php "$scratch/workspace" "$scratch/modules.txt" 5)"
parse_out="$("$bench" parse php "$scratch/workspace" "$scratch/modules.txt" 5)"
scan_peak_out="$("$bench" scan php "$scratch/workspace" "$scratch/modules.txt" 1)"
parse_peak_out="$("$bench" parse php "$scratch/workspace" "$scratch/modules.txt" 1)"

files="$(field files <<<"$parse_out")"
bytes="$(field bytes <<<"$parse_out")"
scan_s="$(field seconds <<<"$scan_out")"
parse_s="$(field seconds <<<"$parse_out")"
peak="$(field peak_rss <<<"$scan_peak_out")"
parse_peak="$(field peak_rss <<<"$parse_peak_out")"
threads="$(field threads <<<"$parse_out")"

echo "packages:          ${#debs[@]} Debian packages (Laravel 8 and Symfony 5.4 components)"
echo "files scanned:     $files"
echo "bytes scanned:     $bytes ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }'))"
echo "threads:           $threads"
echo "scan wall time:    ${scan_s} s (best of 5)"
echo "bare parse time:   ${parse_s} s (best of 5, read + parse, all cores)"
echo "scan / bare parse: $(awk -v a="$scan_s" -v b="$parse_s" 'BEGIN { printf "%.2f", a / b }')"
ratio() { awk -v p="$1" -v b="$bytes" 'BEGIN { printf "%.2f", p / b }'; }
echo "scan peak memory:  $peak bytes ($(ratio "$peak")x the source bytes)"
echo "bare parse peak:   $parse_peak bytes ($(ratio "$parse_peak")x the source bytes)"
