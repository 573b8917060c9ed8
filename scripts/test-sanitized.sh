#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer
# into its own build folder and runs it. Any sanitizer report fails its test.
# Arguments go to ctest (e.g. -R scanner).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VIRELOOM_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
jobs="${VIRELOOM_JOBS:-$(nproc)}"

# Installs packages and parser sources exactly as the plain build needs them,
# and builds the plain tree (the sanitized one shares its grammar objects
# through ccache).
bash "$root/scripts/setup.sh"

# With VIRELOOM_WERROR=1 (CI) a compiler warning fails the build.
werror=OFF
[ "${VIRELOOM_WERROR:-0}" = 1 ] && werror=ON
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIRELOOM_SANITIZE=ON \
    -DVIRELOOM_WERROR=$werror >&2
elif [ "$werror" = ON ]; then
  cmake -S "$root" -B "$build" -DVIRELOOM_WERROR=ON >&2
fi
cmake --build "$build" --parallel "$jobs" >&2

# AddressSanitizer's frames are a few times larger than plain ones: a scan of
# the deepest tree a path allows (about 2,000 folders, tests/hostile) needs
# about 2 MiB of the main thread's stack in a plain build and over 8 MiB here.
ulimit -S -s 65536 2>/dev/null || true
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
cd "$build"
exec ctest --output-on-failure --parallel "$jobs" --timeout 600 "$@"
