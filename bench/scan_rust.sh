#!/usr/bin/env bash
# Speed of the Rust scan against a bare tree-sitter parse of the same files,
# on a Cargo workspace assembled from the crates that Debian's librust-*-dev
# packages carry. Not a test: it prints figures.
#
#   bench/scan_rust.sh [scratch-dir]
#
# The packages are downloaded once into the scratch folder (default
# /tmp/vireloom-bench-rust) with `apt-get download` (nothing is installed),
# unpacked with `dpkg -x`, and their crates (usr/share/cargo/registry/*)
# copied into one workspace whose members pattern names them all.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
scratch="${1:-/tmp/vireloom-bench-rust}"
read -r -a packages <<<"${VIRELOOM_BENCH_PACKAGES:-librust-tokio-dev librust-serde-dev \
librust-serde-json-dev librust-regex-dev librust-regex-syntax-dev librust-syn-dev librust-clap-dev \
librust-rayon-dev librust-rayon-core-dev librust-hyper-dev librust-futures-util-dev librust-nom-dev \
librust-rand-dev librust-rand-core-dev librust-chrono-dev librust-toml-dev librust-bytes-dev \
librust-h2-dev librust-http-dev librust-mio-dev librust-itertools-dev librust-crossbeam-channel-dev \
librust-indexmap-dev librust-hashbrown-dev librust-log-dev librust-proc-macro2-dev librust-quote-dev \
librust-url-dev librust-time-dev librust-memchr-dev librust-aho-corasick-dev librust-smallvec-dev \
librust-unicode-segmentation-dev librust-env-logger-dev librust-tracing-dev librust-tracing-core-dev \
librust-anyhow-dev librust-thiserror-dev librust-bitflags-dev librust-libc-dev}"


if [[ ! -f "$scratch/workspace/Cargo.toml" ]]; then
  mkdir -p "$scratch/debs" "$scratch/unpacked"
  (cd "$scratch/debs" && bench_apt_download "${packages[@]}")
  for deb in "$scratch"/debs/*.deb; do dpkg -x "$deb" "$scratch/unpacked"; done
  rm -rf "$scratch/workspace"
  mkdir -p "$scratch/workspace/crates"
  cp -R "$scratch"/unpacked/usr/share/cargo/registry/* "$scratch/workspace/crates/"
  printf '[workspace]\nmembers = ["crates/*"]\n' > "$scratch/workspace/Cargo.toml"
fi

crates="$(find "$scratch/workspace/crates" -mindepth 1 -maxdepth 1 -type d | wc -l)"
all_rs="$(find "$scratch/workspace/crates" -name '*.rs' | wc -l)"
echo "crates:            $crates (from ${#packages[@]} packages, $all_rs .rs files below them)"
exec "$bench_repo/bench/scan_language.sh" rust "$scratch/workspace"
