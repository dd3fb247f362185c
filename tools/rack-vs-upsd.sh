#!/usr/bin/env bash
# A rack of NUT upsmon secondaries on our network server, then on upsd with its Q1 driver
# (nutdrv_qx, protocol=megatec), each on a UPS simulator: the server's CPU and memory while the
# secondaries poll every 5 s, and, after a primary's FSD, the time to the last secondary's
# SHUTDOWNCMD and from the first LOGOUT to the last. For ours also whether the power-off came
# after the last LOGOUT.
#
# Usage: sudo tools/rack-vs-upsd.sh [--build DIR] [--hosts N] [--seconds N]
#   --build DIR    a build with kestrel-monitor-service and kestrel-upssim (default build)
#   --hosts N      secondaries, each a host of its own (default 200)
#   --seconds N    how long the idle CPU is sampled (default 60)
#
# Needs root (network and mount namespaces) and the Debian packages nut-client, nut-server and
# iproute2. Everything runs in namespaces of its own and a temporary folder: the bridge, the
# hosts and their /run/nut go with it, and the power-off is the recorder.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build=build hosts=200 seconds=60
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --hosts) hosts=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "rack-vs-upsd: unknown option $1" >&2; exit 2 ;;
  esac
done
# The whole run in a network and a mount namespace of its own.
if [ -z "${RACK_INSIDE:-}" ]; then
  exec env RACK_INSIDE=1 unshare --net --mount --propagation private "$0" "${args[@]}"
fi
[[ "$build" = /* ]] || build="$repo/$build"
bin="$build/bin" nut=/lib/nut
for f in "$bin/kestrel-monitor-service" "$bin/kestrel-upssim" "$nut/upsd" "$nut/nutdrv_qx" "$nut/upsmon"; do
  [ -x "$f" ] || { echo "rack-vs-upsd: $f is missing (build it, or install nut-server)" >&2; exit 1; }
done

# shellcheck source=server-bench-lib.sh
source "$repo/tools/server-bench-lib.sh"
mount -t tmpfs rack /run/netns 2>/dev/null || { mkdir -p /run/netns && mount -t tmpfs rack /run/netns; }
server=10.77.0.1
{
  echo "link set lo up"
  # An address of its own: else it takes its lowest port's, which changes as hosts go down.
  echo "link add rack0 address 02:00:0a:4d:00:01 type bridge"
  echo "addr add $server/16 dev rack0"
  echo "link set rack0 up"
  for i in $(seq 0 $((hosts - 1))); do
    echo "netns add h$i"
    echo "link add rk$i type veth peer name eth0 netns h$i"
    echo "link set rk$i master rack0 up"
  done
} | ip -batch -
for i in $(seq 0 $((hosts - 1))); do
  n=$((i + 2))
  echo "netns exec h$i ip link set lo up"
  echo "netns exec h$i ip addr add 10.77.$((n / 250)).$((n % 250 + 2))/16 dev eth0"
  echo "netns exec h$i ip link set eth0 up"
done | ip -batch -

now_ms() { date +%s%3N; }
rss_kb() {
  local total=0 p
  for p in "$@"; do total=$((total + $(awk '/^VmRSS/ {print $2}' /proc/"$p"/status))); done
  echo "$total"
}
# Percent of one core over `seconds`.
idle_cpu() {
  local a b start end
  a="$(cpu_ns "$@")" start="$(date +%s%N)"
  sleep "$seconds"
  b="$(cpu_ns "$@")" end="$(date +%s%N)"
  awk -v c=$((b - a)) -v t=$((end - start)) 'BEGIN { printf "%.3f", 100 * c / t }'
}
# A client of the protocol: NUMLOGINS polled every 20 ms from the FSD on; prints when it first
# fell below `all` and when it reached `rest`, in ms since the epoch.
watch_logouts() { # port ups all rest
  python3 - "$@" <<'EOF'
import socket, sys, time
port, ups, all_, rest = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
s = socket.create_connection(("10.77.0.1", port)); f = s.makefile("rb")
first = None
deadline = time.time() + 120
while time.time() < deadline:
    s.sendall(b"GET NUMLOGINS %s\n" % ups.encode())
    n = int(f.readline().split()[2])
    t = int(time.time() * 1000)
    if n < all_ and first is None: first = t
    if n <= rest: print(first or t, t); break
    time.sleep(0.02)
EOF
}
# Logs in as the primary and sets FSD; prints when it was acknowledged.
send_fsd() { # port ups login
  python3 - "$@" <<'EOF'
import socket, sys, time
port, ups, login = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "1"
s = socket.create_connection(("10.77.0.1", port)); f = s.makefile("rb")
lines = ["USERNAME boss", "PASSWORD b0ss"] + (["LOGIN " + ups, "PRIMARY " + ups] if login else []) + ["FSD " + ups]
for l in lines:
    s.sendall(l.encode() + b"\n"); r = f.readline()
print(int(time.time() * 1000)); sys.stdout.flush()
time.sleep(600 if login else 0)
EOF
}
numlogins() { # port ups
  python3 -c 'import socket,sys
s=socket.create_connection(("10.77.0.1",int(sys.argv[1]))); s.sendall(b"GET NUMLOGINS %s\n"%sys.argv[2].encode())
print(s.makefile("rb").readline().split()[2].decode())' "$@" 2>/dev/null || echo 0
}

# Starts a host's upsmon on `ups`@server:port; its SHUTDOWNCMD notes the time into down.at.
start_hosts() { # label ups port
  local label=$1 ups=$2 port=$3 i d
  for i in $(seq 0 $((hosts - 1))); do
    d="$work/$label/h$i"
    mkdir -p "$d"
    printf '#!/bin/sh\ndate +%%s%%3N > %s/down.at\n' "$d" >"$d/down.sh"
    chmod 755 "$d/down.sh"
    cat >"$d/upsmon.conf" <<EOF
MONITOR $ups@$server:$port 1 follower f0llow secondary
MINSUPPLIES 1
SHUTDOWNCMD "$d/down.sh"
POWERDOWNFLAG $d/killpower
POLLFREQ 5
POLLFREQALERT 5
DEADTIME 30
FINALDELAY 0
EOF
    chmod 600 "$d/upsmon.conf"
    NUT_CONFPATH="$d" NUT_STATEPATH="$d" NUT_ALTPIDPATH="$d" ip netns exec "h$i" \
      unshare --mount --propagation private sh -c \
      'mount -t tmpfs rack /run/nut && exec "$@"' upsmon "$nut/upsmon" -F -p \
      >"$d/upsmon.log" 2>&1 &
    pids+=($!)
  done
}
stop_hosts() {
  local p
  for p in "${host_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${host_pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
wait_logins() { # port ups n
  local k
  for k in $(seq 300); do
    [ "$(numlogins "$1" "$2")" -ge "$3" ] && return 0
    sleep 0.2
  done
  echo "rack-vs-upsd: only $(numlogins "$1" "$2") of $3 logged in to $2" >&2
  return 1
}
last_down() { # label
  cat "$work/$1"/h*/down.at 2>/dev/null | sort -n | tail -1
}
downs() { ls "$work/$1"/h*/down.at 2>/dev/null | wc -l; }

"$bin/kestrel-upssim" --link "$work/ups-ours" >/dev/null &
pids+=($!)
"$bin/kestrel-upssim" --link "$work/ups-nut" >/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/ups-ours" ] && [ -e "$work/ups-nut" ] && break; sleep 0.1; done
user="$(id -un)"

# --- ours ---
mkdir -p "$work/ours"
printf '1,10,0,5,0,2,30,1,2,0,"",0\r\n' >"$work/ours/Kestrel.ini"
cat >"$work/ours/platform.ini" <<EOF
[Ports]
COM1=$work/ups-ours
[Shutdown]
Command=$repo/tools/poweroff-recorder.sh $work/poweroff.log
[Network]
Listen=$server:3493
HostSync=120
[NetworkUsers]
follower=secondary:f0llow
boss=primary:b0ss
EOF
chmod 600 "$work/ours/platform.ini"
QT_QPA_PLATFORM=offscreen "$bin/kestrel-monitor-service" --program-folder "$work/ours" \
  >"$work/ours/service.log" 2>&1 &
ours=$!
pids+=($ours)
sleep 3
before=${#pids[@]}
start_hosts ours kestrel 3493
host_pids=("${pids[@]:$before}")
wait_logins 3493 kestrel "$hosts"
sleep 10
ours_cpu="$(idle_cpu "$ours")" ours_rss="$(rss_kb "$ours")"
watch_logouts 3493 kestrel "$hosts" 0 >"$work/ours-logouts" &
watcher=$!
ours_fsd="$(send_fsd 3493 kestrel 0)"
wait "$watcher" || true
for _ in $(seq 100); do [ "$(downs ours)" -ge "$hosts" ] && [ -s "$work/poweroff.log" ] && break; sleep 0.2; done
read -r ours_first ours_last <"$work/ours-logouts"
ours_down="$(last_down ours)"
poweroff="$(awk '{print $1" "$2}' "$work/poweroff.log" | head -1)"
poweroff_ms="$(date -d "$poweroff" +%s%3N 2>/dev/null || echo 0)"
ours_downs="$(downs ours)"
stop_hosts

# --- upsd + nutdrv_qx ---
mkdir -p "$work/nut"
cat >"$work/nut/ups.conf" <<EOF
[sim]
driver = nutdrv_qx
port = $work/ups-nut
protocol = megatec
pollinterval = 2
EOF
printf 'LISTEN %s 3494\nMAXCONN 1024\n' "$server" >"$work/nut/upsd.conf"
cat >"$work/nut/upsd.users" <<EOF
[follower]
password = f0llow
upsmon secondary
[boss]
password = b0ss
upsmon primary
EOF
chmod 600 "$work/nut/"*
NUT_CONFPATH="$work/nut" NUT_STATEPATH="$work/nut" NUT_ALTPIDPATH="$work/nut" \
  "$nut/nutdrv_qx" -a sim -F -u "$user" >"$work/nut/driver.log" 2>&1 &
driver=$!
pids+=($driver)
sleep 2
NUT_CONFPATH="$work/nut" NUT_STATEPATH="$work/nut" NUT_ALTPIDPATH="$work/nut" \
  "$nut/upsd" -F -u "$user" >"$work/nut/upsd.log" 2>&1 &
upsd=$!
pids+=($upsd)
sleep 2
before=${#pids[@]}
start_hosts nut sim 3494
host_pids=("${pids[@]:$before}")
wait_logins 3494 sim "$hosts"
sleep 10
nut_cpu="$(idle_cpu "$upsd" "$driver")" nut_rss="$(rss_kb "$upsd" "$driver")"
# The primary stays logged in, as a primary upsmon does: the logouts end at one.
send_fsd 3494 sim 1 >"$work/nut-fsd" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/nut-fsd" ] && break; sleep 0.1; done
watch_logouts 3494 sim "$((hosts + 1))" 1 >"$work/nut-logouts" &
watcher=$!
wait "$watcher" || true
nut_fsd="$(cat "$work/nut-fsd")"
for _ in $(seq 100); do [ "$(downs nut)" -ge "$hosts" ] && break; sleep 0.2; done
read -r nut_first nut_last <"$work/nut-logouts"
nut_down="$(last_down nut)"
nut_downs="$(downs nut)"
stop_hosts

printf '%-52s %14s %14s\n' "$hosts secondaries, polling every 5 s" "ours" "upsd+nutdrv_qx"
printf '%-52s %14s %14s\n' "server CPU while idle, % of one core (${seconds} s)" "$ours_cpu" "$nut_cpu"
printf '%-52s %14s %14s\n' "server memory (RSS), kB" "$ours_rss" "$nut_rss"
printf '%-52s %14s %14s\n' "secondaries that ran SHUTDOWNCMD" "$ours_downs" "$nut_downs"
printf '%-52s %14s %14s\n' "FSD to the last SHUTDOWNCMD, ms" "$((ours_down - ours_fsd))" "$((nut_down - nut_fsd))"
printf '%-52s %14s %14s\n' "first to last LOGOUT, ms" "$((ours_last - ours_first))" "$((nut_last - nut_first))"
printf '%-52s %14s %14s\n' "our power-off after the last LOGOUT, ms" "$((poweroff_ms - ours_last))" "-"
