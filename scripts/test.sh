#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
cd "${VIRELOOM_BUILD_DIR:-$root/build}"
exec ctest --output-on-failure --parallel "$(nproc)" "$@"
