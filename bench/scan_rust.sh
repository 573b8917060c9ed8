#!/usr/bin/env bash
# Speed of the Rust scan against a bare tree-sitter parse of the same files,
# on a Cargo workspace assembled from the crates that Debian's librust-*-dev
# packages carry. Not a test: it prints figures.
#
#   bench/scan_rust.sh [build-dir] [scratch-dir]
#
# The packages are downloaded once into the scratch folder (default
# /tmp/vireloom-bench-rust) with `apt-get download` (nothing is installed),
# unpacked with `dpkg -x`, and their crates (usr/share/cargo/registry/*)
# copied into one workspace whose members pattern names them all.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
scratch="${2:-/tmp/vireloom-bench-rust}"
bench="$build/bench/bench_bare_parse"
# Override with VIRELOOM_BENCH_PACKAGES="librust-x-dev ..." (and a fresh scratch dir).
read -r -a packages <<<"${VIRELOOM_BENCH_PACKAGES:-librust-tokio-dev librust-serde-dev \
librust-serde-json-dev librust-regex-dev librust-regex-syntax-dev librust-syn-dev librust-clap-dev \
librust-rayon-dev librust-rayon-core-dev librust-hyper-dev librust-futures-util-dev librust-nom-dev \
librust-rand-dev librust-rand-core-dev librust-chrono-dev librust-toml-dev librust-bytes-dev \
librust-h2-dev librust-http-dev librust-mio-dev librust-itertools-dev librust-crossbeam-channel-dev \
librust-indexmap-dev librust-hashbrown-dev librust-log-dev librust-proc-macro2-dev librust-quote-dev \
librust-url-dev librust-time-dev librust-memchr-dev librust-aho-corasick-dev librust-smallvec-dev \
librust-unicode-segmentation-dev librust-env-logger-dev librust-tracing-dev librust-tracing-core-dev \
librust-anyhow-dev librust-thiserror-dev librust-bitflags-dev librust-libc-dev}"

[[ -x "$bench" ]] || ninja -C "$build" bench_bare_parse >/dev/null

if [[ ! -f "$scratch/workspace/Cargo.toml" ]]; then
  mkdir -p "$scratch/debs" "$scratch/unpacked"
  (cd "$scratch/debs" && apt-get download "${packages[@]}" >/dev/null)
  for deb in "$scratch"/debs/*.deb; do dpkg -x "$deb" "$scratch/unpacked"; done
  rm -rf "$scratch/workspace"
  mkdir -p "$scratch/workspace/crates"
  cp -R "$scratch"/unpacked/usr/share/cargo/registry/* "$scratch/workspace/crates/"
  printf '[workspace]\nmembers = ["crates/*"]\n' > "$scratch/workspace/Cargo.toml"
fi

field() { awk -v k="$1" '$1 == k { print $2 }'; }

# Times are the best of three rounds; peaks come from one-round runs of their
# own, since freed memory stays with the allocator from round to round.
scan_out="$("$bench" scan rust "$scratch/workspace" "$scratch/modules.txt" 3)"
parse_out="$("$bench" parse rust "$scratch/workspace" "$scratch/modules.txt" 3)"
scan_peak_out="$("$bench" scan rust "$scratch/workspace" "$scratch/modules.txt" 1)"
parse_peak_out="$("$bench" parse rust "$scratch/workspace" "$scratch/modules.txt" 1)"

files="$(field files <<<"$parse_out")"
bytes="$(field bytes <<<"$parse_out")"
scan_s="$(field seconds <<<"$scan_out")"
parse_s="$(field seconds <<<"$parse_out")"
peak="$(field peak_rss <<<"$scan_peak_out")"
parse_peak="$(field peak_rss <<<"$parse_peak_out")"
threads="$(field threads <<<"$parse_out")"
crates="$(find "$scratch/workspace/crates" -mindepth 1 -maxdepth 1 -type d | wc -l)"
all_rs="$(find "$scratch/workspace/crates" -name '*.rs' | wc -l)"

echo "crates:            $crates (from ${#packages[@]} packages)"
echo "files scanned:     $files module files ($all_rs .rs files below the crates)"
echo "bytes scanned:     $bytes ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }'))"
echo "threads:           $threads"
echo "scan wall time:    ${scan_s} s (best of 3)"
echo "bare parse time:   ${parse_s} s (best of 3, read + parse, all cores)"
echo "scan / bare parse: $(awk -v a="$scan_s" -v b="$parse_s" 'BEGIN { printf "%.2f", a / b }')"
ratio() { awk -v p="$1" -v b="$bytes" 'BEGIN { printf "%.2f", p / b }'; }
echo "scan peak memory:  $peak bytes ($(ratio "$peak")x the source bytes)"
echo "bare parse peak:   $parse_peak bytes ($(ratio "$parse_peak")x the source bytes)"
