#!/usr/bin/env bash
# Runs vireloom with the given arguments, building it first when needed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
exec "${VIRELOOM_BUILD_DIR:-$root/build}/apps/cli/vireloom" "$@"
