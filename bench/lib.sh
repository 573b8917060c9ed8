# Sourced by the benchmark scripts: where the build is and how to get it.
#
# The build directory is $VIRELOOM_BUILD_DIR, else the repository's build/,
# the same one scripts/setup.sh configures; a fresh checkout is configured and
# built on first use.

bench_repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench_build="${VIRELOOM_BUILD_DIR:-$bench_repo/build}"

# Configures (once) and builds what the benchmarks run; progress goes to
# standard error so that standard output holds only figures.
bench_ensure_built() {
  if [[ ! -f "$bench_build/build.ninja" ]]; then
    VIRELOOM_BUILD_DIR="$bench_build" bash "$bench_repo/scripts/setup.sh" >&2
  fi
  cmake --build "$bench_build" --target bench_bare_parse vireloom >&2
}

# Packages fetched with apt-get download into the current directory; the
# package lists are refreshed once when a package is not found.
bench_apt_download() {
  apt-get download "$@" >/dev/null 2>&1 || {
    apt-get update -qq >/dev/null 2>&1 && apt-get download "$@" >/dev/null
  }
}
