#!/usr/bin/env bash
# What idle supervisors cost: N headless supervisors, each with a server that does nothing,
# measured over a window once they have settled. Prints, for all N together and per supervisor,
# the CPU time (from /proc/<pid>/task/*/schedstat), the wake-ups (voluntary context switches of
# every thread) and, for a sample of supervisors traced with strace -c, the system calls.
#
#   bench/idle_scale.sh [-n 50] [-d 30] [-s 12] [-t 3] [-q] [-w :N] [-b build/bin]
#     -n  supervisors             -d  seconds measured            -s  seconds to settle first
#     -t  supervisors traced      -q  query checks on, the server a UDP game server answering
#     -w  windowed, each supervisor with its window on display :N (headless without -w)
#     -b  folder of the built programs
#
# Everything runs below a temporary folder with its own registry file and instance-lock folder;
# every process started here is ended by its pid at the end.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
count=50 duration=30 settle=12 traced=3 query=0 windowed="" bin="$top/build/bin"
while getopts "n:d:s:t:qw:b:" opt; do
  case $opt in
    n) count=$OPTARG ;; d) duration=$OPTARG ;; s) settle=$OPTARG ;; t) traced=$OPTARG ;;
    q) query=1 ;; w) windowed=$OPTARG ;; b) bin=$OPTARG ;; *) exit 2 ;;
  esac
done
command -v strace >/dev/null || { echo "idle_scale: strace is needed (apt-get install strace)" >&2; exit 2; }

. "$top/bench/sandbox.sh" idle
mode=--headless
if [ -n "$windowed" ]; then
  export DISPLAY=$windowed
  mode=""
fi

# Settings as a fresh file has them, with query checks switched on for -q.
settings() {
  local q=1; [ "$query" = 1 ] && q=0
  printf '%s\r\n' 0 0 0 1 0 0 5 0 "" "" "" "" "" 0 0 0 "$q" 1 0 0 5 0 1 "" "" 0
}

if [ "$query" = 1 ]; then
  # A Quake 3 server as the detection knows it: the fixture under the program name q3ded.
  ln -s "$bin/game_server_fixture" "$root/q3ded"
fi

for i in $(seq 1 "$count"); do
  folder="$root/instance$i"
  mkdir -p "$folder"
  settings > "$folder/tallowick.cfg"
  if [ "$query" = 1 ]; then
    port=$((29000 + i))
    server=("$root/q3ded" --kind 22 --port "$port" +set net_port "$port")
  else
    server=(/bin/sleep 100000)
  fi
  (cd "$folder" && exec "$bin/tallowick" ${mode:+"$mode"} "${server[@]}" >/dev/null 2>&1) &
  pids+=($!)
done

sleep "$settle"

# Sums over every thread of the given supervisors: CPU nanoseconds and voluntary switches.
cpu_ns() {
  local total=0 t
  for p in "$@"; do
    for t in /proc/"$p"/task/*/schedstat; do
      [ -r "$t" ] && total=$((total + $(cut -d' ' -f1 "$t" 2>/dev/null || echo 0)))
    done
  done
  echo "$total"
}
wakeups() {
  local total=0 t
  for p in "$@"; do
    for t in /proc/"$p"/task/*/status; do
      [ -r "$t" ] && total=$((total + $(awk '/^voluntary_ctxt_switches/ {print $2}' "$t" 2>/dev/null || echo 0)))
    done
  done
  echo "$total"
}

alive=0
for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=$((alive + 1)); done

# The traced sample is measured in the same window, but left out of the CPU and wake-up sums:
# tracing makes every system call dearer.
sample=("${pids[@]:0:$traced}")
untraced=("${pids[@]:$traced}")
strace_pids=()
for p in "${sample[@]}"; do
  strace -f -c -o "$root/strace.$p" -p "$p" 2>/dev/null &
  strace_pids+=($!)
done

cpu0=$(cpu_ns "${untraced[@]}")
wake0=$(wakeups "${untraced[@]}")
sleep "$duration"
cpu1=$(cpu_ns "${untraced[@]}")
wake1=$(wakeups "${untraced[@]}")

for s in "${strace_pids[@]}"; do kill -INT "$s" 2>/dev/null || true; done
for s in "${strace_pids[@]}"; do wait "$s" 2>/dev/null || true; done

n=${#untraced[@]}
awk -v cpu=$((cpu1 - cpu0)) -v wake=$((wake1 - wake0)) -v n="$n" -v all="$count" -v d="$duration" \
    -v alive="$alive" 'BEGIN {
  printf "supervisors running: %d of %d; measured %d untraced over %d s\n", alive, all, n, d
  if (n == 0) exit
  printf "CPU, all %d together: %.2f ms in %d s = %.4f %% of one CPU (scaled to %d: %.4f %%)\n",
         n, cpu / 1e6, d, cpu / 1e9 / d * 100, all, cpu / 1e9 / d * 100 * all / n
  printf "CPU per supervisor: %.3f ms per %d s\n", cpu / 1e6 / n, d
  printf "wake-ups per supervisor: %.1f per %d s (%.2f per s)\n", wake / n, d, wake / n / d
}'
for p in "${sample[@]}"; do
  f="$root/strace.$p"
  [ -s "$f" ] || continue
  calls=$(awk '$NF == "total" {print $4}' "$f")
  printf "system calls, supervisor %s: %s in %d s (%.2f per s)\n" "$p" "$calls" "$duration" \
         "$(awk -v c="$calls" -v d="$duration" 'BEGIN {print c / d}')"
done
if [ -n "${IDLE_SCALE_DETAIL:-}" ] && [ ${#sample[@]} -gt 0 ]; then
  cat "$root/strace.${sample[0]}"
fi
