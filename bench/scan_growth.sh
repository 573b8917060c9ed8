#!/usr/bin/env bash
# Whether a scan's cost grows with the number of files and no faster: a small
# and a large monorepo, both built from the same real sources, scanned with
# the real program. Not a test: it prints figures.
#
#   bench/scan_growth.sh [scratch-dir]
#
# The sources are those of a few npm packages, installed once into the scratch
# folder (default /tmp/vireloom-bench-growth) with install scripts disabled.
# Every JavaScript and TypeScript file of them below 256 KiB (bundles left out:
# they measure the parser, not the growth) is a base file. A tree of N files
# is a yarn-style workspace of N/100 packages of 100 base files each, with
# their folders, as hard links (no copy of the bytes). Package k of P holds
# the files k, k+P, k+2P, ... of the tree, spread evenly over the base list
# (or taken around it when the tree is larger), so that a small tree samples
# the whole base as a large one does. The small tree has 1,500 files, the large one 100,000; override with
# VIRELOOM_GROWTH_SMALL / VIRELOOM_GROWTH_LARGE (multiples of 100).
#
# Each tree is scanned by `vireloom -q -l javascript -p <tree> check-circles`
# VIRELOOM_BENCH_ROUNDS times (default 3); wall and processor times are the
# medians of the rounds, the peak is the largest resident size of any round.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
scratch="${1:-/tmp/vireloom-bench-growth}"
read -r -a packages <<<"${VIRELOOM_GROWTH_PACKAGES:-rxjs@7.8.1 three@0.170.0 lodash-es@4.17.21 date-fns@4.1.0}"
small="${VIRELOOM_GROWTH_SMALL:-1500}"
large="${VIRELOOM_GROWTH_LARGE:-100000}"
rounds="${VIRELOOM_BENCH_ROUNDS:-3}"
per_package=100

bench_ensure_built
vireloom="$bench_build/apps/cli/vireloom"

install="$scratch/install"
if [[ ! -f "$install/base.txt" ]]; then
  mkdir -p "$install"
  (cd "$install" &&
    { [[ -f package.json ]] || echo '{"name":"vireloom-bench-growth","private":true}' > package.json; } &&
    npm install --ignore-scripts --no-audit --no-fund --silent "${packages[@]}")
  # Paths relative to node_modules, in a fixed order.
  (cd "$install/node_modules" &&
    find "${packages[@]%@*}" -type d \( -name node_modules -o -name dist -o -name build \) -prune -o \
      -type f \( -name '*.js' -o -name '*.mjs' -o -name '*.ts' -o -name '*.tsx' \) -size -256k -print |
      LC_ALL=C sort) > "$install/base.txt.new"
  mv "$install/base.txt.new" "$install/base.txt"
fi

# make_tree <files>: the workspace of <files> files, built once.
make_tree() {
  local files="$1" tree="$scratch/tree-$1"
  if [[ ! -f "$tree/.complete" ]]; then
    rm -rf "$tree"
    mkdir -p "$tree/packages"
    echo '{"name":"growth","private":true,"workspaces":["packages/*"]}' > "$tree/package.json"
    local count package name
    count=$((files / per_package))
    for ((package = 0; package < count; package++)); do
      name="$(printf 'p%06d' "$package")"
      mkdir -p "$tree/packages/$name"
      echo "{\"name\":\"$name\",\"version\":\"1.0.0\"}" > "$tree/packages/$name/package.json"
      awk -v k="$package" -v p="$count" -v m="$per_package" '{ base[NR - 1] = $0 }
        END {
          for (j = 0; j < m; j++) {
            i = k + j * p
            print base[p * m <= NR ? int(i * NR / (p * m)) : i % NR]
          }
        }' "$install/base.txt" |
        (cd "$install/node_modules" && xargs cp -l --parents -t "$tree/packages/$name")
    done
    touch "$tree/.complete"
  fi
  echo "$tree"
}

median() { LC_ALL=C sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# measure <files>: "files bytes wall cpu peak" of the tree, medians of the rounds.
measure() {
  local tree times="$scratch/times.$1" bytes
  tree="$(make_tree "$1")"
  bytes="$(find "$tree/packages" -type f ! -name package.json -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')"
  : > "$times"
  for ((round = 0; round < rounds; round++)); do
    /usr/bin/time -f '%e %U %S %M' -a -o "$times" \
      "$vireloom" -q -l javascript -p "$tree" check-circles > /dev/null 2>&1 || true
  done
  local wall cpu peak
  wall="$(awk '{ print $1 }' "$times" | median)"
  cpu="$(awk '{ print $2 + $3 }' "$times" | median)"
  peak="$(awk '{ if ($4 > m) m = $4 } END { print m * 1024 }' "$times")"
  echo "$1 $bytes $wall $cpu $peak"
}

load="$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo -)"
read -r s_files s_bytes s_wall s_cpu s_peak <<<"$(measure "$small")"
read -r l_files l_bytes l_wall l_cpu l_peak <<<"$(measure "$large")"

row() {
  awk -v n="$1" -v f="$2" -v b="$3" -v w="$4" -v c="$5" -v p="$6" 'BEGIN {
    printf "%-7s %8d files %7.1f MiB  wall %7.2f s  processor %7.2f s  per file %6.1f us wall %6.1f us processor  peak %6.0f MiB (%.1fx the bytes)\n",
      n, f, b / 1048576, w, c, w / f * 1e6, c / f * 1e6, p / 1048576, (b > 0 ? p / b : 0) }'
}
echo "command:   vireloom -q -l javascript -p <tree> check-circles (medians of $rounds rounds)"
echo "sources:   ${packages[*]} ($(wc -l < "$install/base.txt") base files, $per_package per package)"
echo "load:      $load (load average before)"
row small "$s_files" "$s_bytes" "$s_wall" "$s_cpu" "$s_peak"
row large "$l_files" "$l_bytes" "$l_wall" "$l_cpu" "$l_peak"
awk -v sf="$s_files" -v sw="$s_wall" -v sc="$s_cpu" -v lf="$l_files" -v lw="$l_wall" -v lc="$l_cpu" 'BEGIN {
  printf "per-file cost large / small: wall %.2f, processor %.2f\n", (lw / lf) / (sw / sf), (lc / lf) / (sc / sf) }'
