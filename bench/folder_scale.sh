#!/usr/bin/env bash
# What the size of the folders costs a supervisor: one headless supervisor with a server that
# does nothing, its instance folder holding F extra files and its program folder P extra
# entries. Prints, for each F, the CPU time of the start-up (everything until it has settled)
# and of the idle minute after it (from /proc/<pid>/task/*/schedstat), and the folder listings
# (getdents64 calls) of a second, traced run.
#
#   bench/folder_scale.sh [-f "0 10000 100000"] [-p 0] [-d 60] [-s 4] [-b build/bin]
#     -f  extra files in the instance folder, one run each    -p  extra entries in the program folder
#     -d  seconds of idle measured                           -s  seconds the start-up is given
#     -b  folder of the built programs
#
# Everything runs below a temporary folder with its own registry file and instance-lock folder;
# every process started here is ended by its pid at the end.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
files="0 10000 100000" extra=0 duration=60 settle=4 bin="$top/build/bin"
while getopts "f:p:d:s:b:" opt; do
  case $opt in
    f) files=$OPTARG ;; p) extra=$OPTARG ;; d) duration=$OPTARG ;; s) settle=$OPTARG ;;
    b) bin=$OPTARG ;; *) exit 2 ;;
  esac
done
command -v strace >/dev/null || { echo "folder_scale: strace is needed (apt-get install strace)" >&2; exit 2; }

. "$top/bench/sandbox.sh" folders

# The program folder: a copy of the supervisor among the extra entries.
mkdir -p "$root/program"
cp "$bin/tallowick" "$root/program/tallowick"
(cd "$root/program" && seq -f "entry%06.0f" 1 "$extra" | xargs -r touch)

settings() { printf '%s\r\n' 0 0 0 1 0 0 5 0 "" "" "" "" "" 0 0 0 1 1 0 0 5 0 1 "" "" 0; }

cpu_ns() {
  local total=0 t
  for t in /proc/"$1"/task/*/schedstat; do
    [ -r "$t" ] && total=$((total + $(cut -d' ' -f1 "$t" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# A fresh instance folder of $1 extra files; prints its path.
instance() {
  local folder="$root/instance$1.$2"
  mkdir -p "$folder"
  settings > "$folder/tallowick.cfg"
  (cd "$folder" && seq -f "file%06.0f.dat" 1 "$1" | xargs -r touch)
  echo "$folder"
}

echo "program folder: $extra extra entries; idle measured over $duration s"
for n in $files; do
  folder=$(instance "$n" plain)
  (cd "$folder" && exec "$root/program/tallowick" --headless /bin/sleep 100000 >/dev/null 2>&1) &
  pid=$!
  pids+=("$pid")
  sleep "$settle"
  start=$(cpu_ns "$pid")
  sleep "$duration"
  idle=$(( $(cpu_ns "$pid") - start ))
  stop_all

  folder=$(instance "$n" traced)
  (cd "$folder" && exec strace -f -c -e trace=getdents64 -o "$root/strace.$n" \
       "$root/program/tallowick" --headless /bin/sleep 100000 >/dev/null 2>&1) &
  tracer=$!
  sleep $((settle * 2))
  # The supervisor, not strace, is ended: strace writes its counts once its tracee has gone.
  traced=$(cat /proc/"$tracer"/task/*/children 2>/dev/null | awk '{print $1}')
  pids+=(${traced:-})
  stop_all
  wait "$tracer" 2>/dev/null || true
  listings=$(awk '$NF == "getdents64" {print $4}' "$root/strace.$n")

  awk -v n="$n" -v s="$start" -v i="$idle" -v d="$duration" -v l="${listings:-0}" 'BEGIN {
    printf "%6d files: start-up %.1f ms CPU, idle %.2f ms CPU per minute; getdents64 calls in the start-up: %d\n",
           n, s / 1e6, i / 1e6 * 60 / d, l
  }'
done
