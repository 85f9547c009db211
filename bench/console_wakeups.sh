#!/usr/bin/env bash
# What a server's output costs its supervisor: one headless supervisor per rate, its server writing
# that many lines a second to console.log, measured over a window once it has settled. Prints, per
# rate, the wake-ups (voluntary context switches) of all the supervisor's threads and of its output
# thread alone, and its CPU time (from /proc/<pid>/task/*/schedstat).
#
#   bench/console_wakeups.sh [-r "0 10 100"] [-d 30] [-s 5] [-b build/bin]
#     -r  lines per second, one supervisor each (0: a silent server)
#     -d  seconds measured      -s  seconds to settle first      -b  folder of the built programs
#
# Everything runs below a temporary folder with its own registry file and instance-lock folder;
# every process started here is ended by its pid at the end.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
rates="0 10 100" duration=30 settle=5 bin="$top/build/bin"
while getopts "r:d:s:b:" opt; do
  case $opt in
    r) rates=$OPTARG ;; d) duration=$OPTARG ;; s) settle=$OPTARG ;; b) bin=$OPTARG ;; *) exit 2 ;;
  esac
done
command -v python3 >/dev/null || { echo "console_wakeups: python3 is needed" >&2; exit 2; }

. "$top/bench/sandbox.sh" console

# A writer paced by the clock, one flushed line of 80 bytes at a time.
cat > "$root/writer.py" <<'PY'
import os, sys, time
rate = float(sys.argv[1])
line = b"x" * 79 + b"\n"
if rate <= 0:
    time.sleep(1e9)
next_at = time.monotonic()
while True:
    os.write(1, line)
    next_at += 1 / rate
    time.sleep(max(0, next_at - time.monotonic()))
PY

for rate in $rates; do
  folder="$root/rate$rate"
  mkdir -p "$folder"
  (cd "$folder" && exec "$bin/tallowick" --headless python3 "$root/writer.py" "$rate" >/dev/null 2>&1) &
  pids+=($!)
done

sleep "$settle"

# Sums over the supervisor's threads (or only those named $2): voluntary switches, CPU ns.
wakeups() {
  local total=0 t
  for t in /proc/"$1"/task/*; do
    [ -n "${2:-}" ] && [ "$(cat "$t/comm" 2>/dev/null)" != "$2" ] && continue
    total=$((total + $(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
cpu_ns() {
  local total=0 t
  for t in /proc/"$1"/task/*/schedstat; do
    total=$((total + $(cut -d' ' -f1 "$t" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

declare -A w0 o0 c0
for p in "${pids[@]}"; do w0[$p]=$(wakeups "$p"); o0[$p]=$(wakeups "$p" tk-output); c0[$p]=$(cpu_ns "$p"); done
sleep "$duration"
i=0
for rate in $rates; do
  p=${pids[$i]}
  i=$((i + 1))
  kill -0 "$p" 2>/dev/null || { echo "rate $rate: the supervisor has gone"; continue; }
  w=$(( $(wakeups "$p") - w0[$p] ))
  o=$(( $(wakeups "$p" tk-output) - o0[$p] ))
  c=$(( $(cpu_ns "$p") - c0[$p] ))
  awk -v rate="$rate" -v w="$w" -v o="$o" -v c="$c" -v d="$duration" 'BEGIN {
    printf "%4d lines/s: %5d wake-ups in %d s (%.2f per s), output thread %d (%.2f per s), CPU %.2f ms (%.4f %%)\n",
           rate, w, d, w / d, o, o / d, c / 1e6, c / 1e9 / d * 100
  }'
done
