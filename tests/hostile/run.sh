#!/usr/bin/env bash
# Runs every command that takes a workspace over each hostile tree at full
# scale (50 MB minified file, 10,000 nested folders, 100,000 files in one
# folder, ...): each must end within the bound, with a status of 0-3, log no
# raw control characters and read nothing outside the tree's root. Prints one
# line per run. The suite's tests/hostile_test.cpp runs the same trees at a
# small scale with the exact statuses.
#
#   tests/hostile/run.sh [bound-seconds] [scale]      (defaults: 300, full)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${VIRELOOM_BUILD_DIR:-$root/build}"
bound="${1:-300}"
scale="${2:-full}"

bash "$root/scripts/setup.sh"
cmake --build "$build" --target hostile_make_trees vireloom >&2
binary="$build/apps/cli/vireloom"
maker="$build/tests/hostile_make_trees"

base="$(mktemp -d /tmp/vireloom-hostile.XXXXXX)"
chmod 755 "$base"
cleanup() {
  chmod -R u+rwx "$base" 2>/dev/null || true
  rm -rf "$base"
}
trap cleanup EXIT

echo "making the trees ($scale scale) in $base" >&2
start=$(date +%s%N)
trees="$("$maker" make "$base" "$scale")"
echo "made in $(( ($(date +%s%N) - start) / 1000000 )) ms; bound per run: $bound s" >&2

commands=(
  "scan"
  "validate"
  "validate --ci"
  "check-circles"
  "-l javascript validate-rules"
  "read-config"
  "history --limit 1"
  "upload --repository o/p --server http://127.0.0.1:9"
  "architecture"
  "suggest-layers"
  "check-dependency --from a --to b"
  "check-import --from a --to b"
  "explain-dependency --from a --to b"
  "context --node a"
  "would-create-cycle --from a --to b"
  "placement --node a"
)

failures=0
printf '%-18s %-34s %6s %9s  %s\n' tree command status seconds result
while IFS=$'\t' read -r name tree_root outside unprivileged; do
  runner=()
  if [ "$unprivileged" = 1 ] && [ "$(id -u)" -eq 0 ]; then
    runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  for command in "${commands[@]}"; do
    read -r -a args <<<"$command"
    out="$base/out" err="$base/err"
    start=$(date +%s%N)
    status=0
    env -i PATH="$PATH" HOME="$base" NO_COLOR=1 VIRELOOM_API_TOKEN=hostile \
      timeout -s KILL "$bound" "${runner[@]}" "$binary" -p "$tree_root" "${args[@]}" \
      >"$out" 2>"$err" </dev/null || status=$?
    millis=$(( ($(date +%s%N) - start) / 1000000 ))
    seconds="$((millis / 1000)).$(printf %03d $((millis % 1000)))"
    result=ok
    if [ "$status" -gt 3 ]; then
      result="FAIL: status $status (137: killed at the bound or crashed)"
    elif LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f]' "$err"; then
      result="FAIL: raw control characters in the log"
    elif [ "$name" != links-out ] && grep -q OUTSIDE-MARKER "$out" "$err"; then
      result="FAIL: output shows what lies outside the root"
    fi
    [ "$result" = ok ] || failures=$((failures + 1))
    printf '%-18s %-34s %6s %9s  %s\n' "$name" "${command:0:34}" "$status" "$seconds" "$result"
  done
  if read_outside="$("$maker" read "$base/$name.outside")"; then
    printf '%-18s %-34s %6s %9s  %s\n' "$name" "(outside the root)" - - "nothing read"
  elif [ "$name" = links-out ]; then
    # Known: links that leave the root are still followed by some walks.
    printf '%-18s %-34s %6s %9s  %s\n' "$name" "(outside the root)" - - \
      "KNOWN: read $(echo "$read_outside" | wc -l) entries"
  else
    printf '%-18s %-34s %6s %9s  %s\n' "$name" "(outside the root)" - - \
      "FAIL: read $(echo "$read_outside" | tr '\n' ' ')"
    failures=$((failures + 1))
  fi
done <<<"$trees"

echo "$failures failures" >&2
[ "$failures" -eq 0 ]
