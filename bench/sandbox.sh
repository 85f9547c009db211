# Sourced by the supervisor benchmarks: a scratch folder ($root) with its own registry and
# runtime folder, no display, and stop_all, which ends every pid in $pids (SIGTERM first, so each
# supervisor takes its server along) and runs at exit together with the folder's removal.
# Usage: . "$top/bench/sandbox.sh" NAME
root=$(mktemp -d "/tmp/tallowick-$1.XXXXXX")
pids=()
stop_all() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
  done
  pids=()
}
trap 'stop_all; rm -rf "$root"' EXIT

export TALLOWICK_REGISTRY="$root/registry.ini"
export XDG_RUNTIME_DIR="$root/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
