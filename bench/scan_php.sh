#!/usr/bin/env bash
# Speed of the PHP scan against a bare tree-sitter parse of the same files, on
# a Composer workspace assembled from the PHP sources that Debian ships for
# two large frameworks. Not a test: it prints figures.
#
#   bench/scan_php.sh [scratch-dir]
#
# The packages are downloaded once into the scratch folder (default
# /tmp/vireloom-bench-php) with `apt-get download` and unpacked with
# `dpkg -x` (nothing is installed). Debian lays the classes out by namespace
# under /usr/share/php and ships no composer.json, so the workspace gets the
# PSR-4 mappings the frameworks declare upstream, the Laravel one with its
# array-valued prefix included.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
scratch="${1:-/tmp/vireloom-bench-php}"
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


if [[ ! -f "$scratch/workspace/composer.json" ]]; then
  mkdir -p "$scratch/debs" "$scratch/unpacked"
  (cd "$scratch/debs" && bench_apt_download "${debs[@]}")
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

echo "packages:          ${#debs[@]} Debian packages (Laravel 8 and Symfony 5.4 components)"
exec "$bench_repo/bench/scan_language.sh" php "$scratch/workspace"
