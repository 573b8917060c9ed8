#!/usr/bin/env bash
# What every run of the program pays before its command starts: the shared
# objects the loader maps for `vireloom --version`, and its wall time (median
# and fastest of many runs) beside that of /usr/bin/true on the same machine.
# Usage: bench/startup.sh [runs]   (default 300)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
runs="${1:-300}"
if [[ ! -f "$bench_build/build.ninja" ]]; then
  VIRELOOM_BUILD_DIR="$bench_build" bash "$bench_repo/scripts/setup.sh" >&2
fi
cmake --build "$bench_build" --target vireloom >&2
binary="$bench_build/apps/cli/vireloom"

objects="$(LD_DEBUG=files "$binary" --version 2>&1 >/dev/null | grep -c 'file=.*\[0\];  needed by' || true)"
echo "shared objects loaded at start: $objects"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$runs" "$binary" <<'PY'
import statistics, subprocess, sys, time
runs = int(sys.argv[1])
def wall(argv):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), min(times)
for name, argv in (("/usr/bin/true", ["/usr/bin/true"]), ("vireloom --version", [sys.argv[2], "--version"])):
    median, fastest = wall(argv)
    print(f"{name:<20} median {median:6.2f} ms  fastest {fastest:6.2f} ms  ({runs} runs)")
PY
