#!/usr/bin/env bash
# The web page beside nginx in one run: wrk's requests/s and p99 latency at 1, 16 and 256
# connections for nginx serving the same page as a static file with Basic auth, the real
# supervisor's built-in page and its /status.json; meanwhile how late the watchdog's cycle runs,
# and how long a killed server waits for its relaunch under load.
#
#   bench/web_vs_nginx.sh [seconds per run, default 10]
#
# Needs wrk and nginx (nginx-light or nginx), python3 and curl; as root it installs what is
# missing the way scripts/setup does. The watchdog's cycle is timed with a uprobe on
# Watchdog::runCycle (perf probe, root only); without it that column reads "n/a".
# Environment: NGINX_WORKERS (default 1: one process, as the supervisor's single event loop;
# "auto" for one per processor), BUILD (default build/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
duration=${1:-10}
build=${BUILD:-$top/build}
bin=$build/bin
workers=${NGINX_WORKERS:-1}

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
command -v curl >/dev/null || need+=(curl)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "web_vs_nginx: missing ${need[*]}: run as root, or apt-get install ${need[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q --no-install-recommends "${need[@]}" || { apt-get update -q && apt-get install -y -q --no-install-recommends "${need[@]}"; }
  # The package's own service would listen on port 80 for everyone; this run starts its own.
  if [ -d /run/systemd/system ]; then systemctl disable --now nginx.service >/dev/null 2>&1 || true; fi
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$bin/tallowick" ] && [ -x "$bin/zelt" ] || { echo "web_vs_nginx: build first (scripts/build)" >&2; exit 1; }

work=$(mktemp -d /tmp/web_vs_nginx.XXXXXX)
chmod 755 "$work"  # nginx's workers run as another user when started by root
pids=()
probe=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "$probe" ] && perf probe -q -d "$probe" >/dev/null 2>&1 || true
  if [ -n "${KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

free_port() {  # below 32768: the web port's range
  python3 -c '
import random, socket
for port in random.sample(range(20000, 32768), 200):
    try:
        socket.create_server(("127.0.0.1", port)).close()
        print(port)
        break
    except OSError:
        pass
'
}
wait_port() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "web_vs_nginx: nothing listens on port $1" >&2
  return 1
}

# The supervisor: a demo-like instance folder, the log file on, zelt as its server.
instance=$work/instance
mkdir -p "$instance" "$work/run" && chmod 700 "$work/run"
tk_port=$(free_port)
printf '0\r\n0\r\n0\r\n1\r\n0\r\n0\r\n5\r\n0\r\n\r\nyou@example.com\r\n\r\n\r\n\r\n0\r\n0\r\n0\r\n1\r\n1\r\n0\r\n0\r\n5\r\n0\r\n1\r\n\r\n\r\n0\r\n' \
  > "$instance/tallowick.cfg"
printf 'PORT %s\r\nIP 127.0.0.1\r\nUSER admin secret 2047\r\nRUN %s -game bench\r\n' "$tk_port" "$bin/zelt" \
  > "$instance/wwwconfig.cfg"
(cd "$instance" && exec env TALLOWICK_REGISTRY="$work/registry.ini" XDG_RUNTIME_DIR="$work/run" \
  "$bin/tallowick" --headless > "$work/tallowick.out" 2>&1) &
tk_pid=$!
pids+=("$tk_pid")
wait_port "$tk_port"
for _ in $(seq 200); do [ -s "$instance/PROCESS.PID" ] && break; sleep 0.05; done

# nginx: the page the supervisor builds, as a static file behind the same login.
www=$work/www
mkdir -p "$www"
curl -s -u admin:secret "http://127.0.0.1:$tk_port/" > "$www/index.html"
# The supervisor's USER line holds the password as text: nginx compares text too, no hash.
printf 'admin:{PLAIN}secret\n' > "$work/htpasswd"
chmod 644 "$www/index.html" "$work/htpasswd"
ng_port=$(free_port)
cat > "$work/nginx.conf" <<EOF
worker_processes $workers;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $work/nginx-body;
  server {
    listen 127.0.0.1:$ng_port;
    root $www;
    location / { auth_basic "Tallowick Remote"; auth_basic_user_file $work/htpasswd; }
  }
}
EOF
"$nginx_bin" -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)
wait_port "$ng_port"

# The watchdog's cycle, timed from outside: a uprobe that costs one trap per 5 s cycle.
trace=""
if [ "$(id -u)" -eq 0 ] && command -v perf >/dev/null; then
  if perf probe -q -x "$bin/tallowick" --add 'tkcycle=_ZN8Watchdog8runCycleEv' >/dev/null 2>&1; then
    probe=probe_tallowick:tkcycle
    trace=$work/cycle.data
    perf record -q -k CLOCK_MONOTONIC -e "$probe" -p "$tk_pid" -o "$trace" >/dev/null 2>&1 &
    pids+=($!)
    perf_pid=$!
  fi
fi

auth='Authorization: Basic YWRtaW46c2VjcmV0'
monotonic() { python3 -c 'import time; print(time.monotonic())'; }  # perf's clock, -k CLOCK_MONOTONIC
results=$work/results
: > "$results"
run_wrk() {  # name url connections
  local threads=$(( $3 < 4 ? $3 : 4 ))
  local out start
  start=$(monotonic)
  out=$(wrk -t"$threads" -c"$3" -d"${duration}s" --latency -H "$auth" "$2" 2>&1)
  local rps p99 errors
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(awk '/Non-2xx|Socket errors/ {sub(/^ +/, ""); printf "%s; ", $0}' <<<"$out")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$3" "${rps:-0}" "${p99:-?}" "${errors:-}" "$start" "$(monotonic)" >> "$results"
}

for c in 1 16 256; do
  run_wrk nginx "http://127.0.0.1:$ng_port/index.html" "$c"
  run_wrk page "http://127.0.0.1:$tk_port/" "$c"
  run_wrk status.json "http://127.0.0.1:$tk_port/status.json" "$c"
done

# The cycles of the runs above; the kill below re-arms the timer.
cycles="n/a"
if [ -n "$trace" ]; then
  sleep 0.5
  kill -INT "$perf_pid" 2>/dev/null || true
  wait "$perf_pid" 2>/dev/null || true
  # A repeating timer keeps a 5 s grid: each cycle's lateness is taken against the earliest one.
  perf script -i "$trace" -F time 2>/dev/null | tr -d ' :' > "$work/cycle-times"
  cycles=$(python3 - "$work/cycle-times" "$work/cycle-lateness" <<'EOF'
import sys
t = [float(x) * 1000 for x in open(sys.argv[1]).read().split() if x]
late = [x - 5000 * round((x - t[0]) / 5000) for x in t] if t else []
late = [x - min(late) for x in late]
with open(sys.argv[2], "w") as out:
    for when, l in zip(t, late):
        out.write(f"{when / 1000} {l}\n")
ordered = sorted(late)
if len(ordered) < 2:
    print(f"{len(t)} cycle(s): too few")
else:
    print(f"{len(t)} cycles, late p50 {ordered[len(ordered) // 2]:.1f} ms, max {ordered[-1]:.1f} ms")
EOF
)
fi

# A kill of the server under page load: the time until the supervisor runs a new one.
wrk -t4 -c16 -d"$(( duration < 4 ? 4 : duration ))s" -H "$auth" "http://127.0.0.1:$tk_port/" >/dev/null 2>&1 &
load=$!
sleep 1
relaunch=$(python3 - "$instance/PROCESS.PID" "$tk_pid" <<'EOF'
import os, signal, sys, time
pid_file, supervisor = sys.argv[1], sys.argv[2]
old = int(open(pid_file).read().split()[0])
def children():
    found = set()
    for task in os.listdir(f"/proc/{supervisor}/task"):
        try:
            found.update(int(p) for p in open(f"/proc/{supervisor}/task/{task}/children").read().split())
        except OSError:
            pass
    return found
os.kill(old, signal.SIGKILL)
start = time.monotonic()
while time.monotonic() - start < 30:
    if any(p != old for p in children()):
        print(f"{(time.monotonic() - start) * 1000:.1f}")
        break
    time.sleep(0.0005)
else:
    print("none in 30 s")
EOF
)
wait "$load" || true

echo
echo "nginx: $workers worker process(es), keepalive_timeout 0; $duration s per run; page $(wc -c < "$www/index.html") bytes"
python3 - "$results" "$work/cycle-lateness" <<'EOF'
import os, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
cycles = [tuple(map(float, l.split())) for l in open(sys.argv[2])] if os.path.exists(sys.argv[2]) else []
def tick(r):  # the watchdog cycle's worst lateness during a run
    seen = [late for when, late in cycles if float(r[5]) <= when <= float(r[6])]
    return f"{max(seen):.0f}" if seen else "-"
table = {(r[0], int(r[1])): r for r in rows}
def ms(text):
    units = {"us": 0.001, "ms": 1.0, "s": 1000.0}
    for unit in ("us", "ms", "s"):
        if text.endswith(unit):
            return float(text[:-len(unit)]) * units[unit]
    return float("nan")
print(f"{'':12} {'req/s c1':>10} {'req/s c16':>10} {'req/s c256':>10} {'p99 c256':>10}   watchdog late ms c1/c16/c256")
for name in ("nginx", "page", "status.json"):
    r = [table[(name, c)] for c in (1, 16, 256)]
    print(f"{name:12} {float(r[0][2]):10.0f} {float(r[1][2]):10.0f} {float(r[2][2]):10.0f} {ms(r[2][3]):8.1f}ms   "
          + "/".join(tick(x) for x in r))
for r in rows:
    if r[4]:
        print(f"  {r[0]} c{r[1]}: {r[4]}")
ng16, pg16, st16 = (float(table[(n, 16)][2]) for n in ("nginx", "page", "status.json"))
ng99, pg99 = ms(table[("nginx", 256)][3]), ms(table[("page", 256)][3])
print(f"goals: page c16 / nginx c16 = {pg16 / ng16:.2f} (>= 0.5); status.json c16 / nginx c16 = {st16 / ng16:.2f} (>= 1); "
      f"page p99 c256 / nginx = {pg99 / ng99:.1f} (<= 5)")
EOF
echo "watchdog cycle (goal: never more than 50 ms late): $cycles"
echo "killed server relaunched after (under wrk -c16 on the page): $relaunch ms"
