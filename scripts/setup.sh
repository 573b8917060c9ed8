#!/usr/bin/env bash
# Brings a Debian machine to a built tree: installs what is missing (apt packages,
# npm grammar sources), configures once, then builds only what changed.
# Sourced by run.sh and test.sh; prints its progress to standard error.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VIRELOOM_BUILD_DIR:-$root/build}"

apt_packages=(
  build-essential cmake ninja-build pkg-config ccache git
  googletest libgtest-dev
  nlohmann-json3-dev libyaml-dev libtomlplusplus-dev libpcre2-dev libtbb-dev
  libgit2-dev libcurl4-openssl-dev libfmt-dev
)
# A machine may carry its own Node.js; Debian's npm is only the fallback.
command -v npm >/dev/null 2>&1 || apt_packages+=(nodejs npm)

install_missing_apt_packages() {
  local missing=()
  for p in "${apt_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  fi
}

install_grammar_sources() {
  local stamp="$root/node_modules/.vireloom-lock"
  if ! cmp -s "$root/package-lock.json" "$stamp" 2>/dev/null; then
    echo "setup: installing parser sources (npm ci)" >&2
    (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund >&2)
    cp "$root/package-lock.json" "$stamp"
  fi
}

configure_and_build() {
  # With VIRELOOM_WERROR=1 (CI) a compiler warning fails the build.
  local werror=OFF
  [ "${VIRELOOM_WERROR:-0}" = 1 ] && werror=ON
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIRELOOM_WERROR=$werror >&2
  elif [ "$werror" = ON ]; then
    cmake -S "$root" -B "$build" -DVIRELOOM_WERROR=ON >&2
  fi
  cmake --build "$build" --parallel "$(nproc)" >&2
}

install_missing_apt_packages
install_grammar_sources
# Scripts that build a tree of their own (fuzz/run.sh) only need the installs.
[ "${VIRELOOM_SETUP_ONLY_INSTALL:-0}" = 1 ] || configure_and_build
