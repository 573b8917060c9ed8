#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/targets/*.cpp) as libFuzzer programs with
# AddressSanitizer and UndefinedBehaviorSanitizer in their own build folder,
# and runs each for the given time from a corpus seeded by the test fixtures.
#
#   fuzz/run.sh [seconds-per-target] [target...]     (default 60 s, all targets)
#
# An input that crashes, leaks, trips a sanitizer or takes over a second is
# written to build-fuzz/findings/<target>/; keep it as a regression input in
# tests/fixtures/fuzz/<target>/ once fixed. The corpus grows across runs in
# build-fuzz/corpus/<target>/. Exit status 1 when any target found something.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VIRELOOM_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
[ $# -gt 0 ] && shift
per_input_timeout="${VIRELOOM_FUZZ_TIMEOUT:-1}"

sudo_if_needed() { if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi; }

# A clang that builds this C++23 code against the system's standard library
# (std::expected needs full concepts support: clang 19 or later with
# libstdc++) and links libFuzzer programs.
probe_clang() {
  local cxx="$1" dir
  command -v "$cxx" >/dev/null 2>&1 || return 1
  dir="$(mktemp -d)"
  printf '#include <expected>\n#include <cstdint>\n#include <cstddef>\nstd::expected<int, int> f() { return 1; }\nextern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return *f() - 1; }\n' >"$dir/probe.cpp"
  "$cxx" -std=c++23 -fsanitize=fuzzer,address,undefined "$dir/probe.cpp" -o "$dir/probe" >/dev/null 2>&1
  local status=$?
  rm -rf "$dir"
  return $status
}

find_clang() {
  for cxx in clang++ clang++-21 clang++-20 clang++-19; do
    if probe_clang "$cxx"; then echo "$cxx"; return 0; fi
  done
  return 1
}

cxx="$(find_clang || true)"
if [ -z "$cxx" ]; then
  echo "fuzz: installing clang" >&2
  sudo_if_needed apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive sudo_if_needed apt-get install -y -qq --no-install-recommends clang >&2 || true
  cxx="$(find_clang || true)"
fi
if [ -z "$cxx" ]; then
  # Debian 12's default clang (14) cannot build std::expected; its clang-19 can.
  echo "fuzz: installing clang-19" >&2
  DEBIAN_FRONTEND=noninteractive sudo_if_needed apt-get install -y -qq --no-install-recommends \
    clang-19 libclang-rt-19-dev >&2
  cxx="$(find_clang)" || { echo "fuzz: no usable clang" >&2; exit 2; }
fi
cc="${cxx/clang++/clang}"

# Packages and parser sources as the ordinary build needs them.
VIRELOOM_SETUP_ONLY_INSTALL=1 bash "$root/scripts/setup.sh"

if [ ! -f "$build/build.ninja" ]; then
  CC="$cc" CXX="$cxx" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVIRELOOM_FUZZ=ON >&2
fi
cmake --build "$build" --parallel "${VIRELOOM_JOBS:-$(nproc)}" --target fuzz_targets >&2

if [ $# -eq 0 ]; then
  set -- $(cd "$root/fuzz/targets" && ls *.cpp | sed 's/\.cpp$//')
fi

found=0
printf '%-22s %8s %10s %8s %s\n' target seconds runs coverage result
for target in "$@"; do
  source_file="$root/fuzz/targets/$target.cpp"
  [ -f "$source_file" ] || { echo "fuzz: no target $target" >&2; exit 2; }
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  # Seeds: fixture files matching the target's patterns, and kept regressions.
  read -r -a patterns <<<"$(sed -n 's|^// seeds: ||p' "$source_file")"
  for pattern in "${patterns[@]}"; do
    find "$root/tests/fixtures" -type f -name "$pattern" -size -1024k -print0 |
      while IFS= read -r -d '' seed; do
        cp "$seed" "$corpus/seed-$(sha1sum "$seed" | cut -c1-16)"
      done
  done
  if [ -d "$root/tests/fixtures/fuzz/$target" ]; then
    cp "$root/tests/fixtures/fuzz/$target"/* "$corpus/" 2>/dev/null || true
  fi
  log="$build/findings/$target.log"
  status=0
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout="$per_input_timeout" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
  if [ "$status" -eq 0 ]; then
    result=clean
  else
    result="FOUND: $(ls "$findings" | tr '\n' ' ') (see $log)"
    found=1
  fi
  printf '%-22s %8s %10s %8s %s\n' "$target" "$seconds" "${runs:-?}" "${coverage:-?}" "$result"
done
exit "$found"
