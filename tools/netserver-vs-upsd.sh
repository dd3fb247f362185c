#!/usr/bin/env bash
# The network server's CPU next to the network UPS tools' own server in the same run: Kestrel
# Monitor's service on one UPS simulator, upsd with its Q1 driver (nutdrv_qx, protocol=megatec)
# on another, and ten clients that each run upsc against both once a second.
#
# Usage: tools/netserver-vs-upsd.sh [--build DIR] [--seconds N] [--clients N]
#   --build DIR    a build with kestrel-monitor-service and kestrel-upssim (default build)
#   --seconds N    how long each phase is sampled (default 60)
#   --clients N    upsc loops (default 10)
#
# Needs the Debian packages nut-server and nut-client. Everything runs in a temporary folder, as
# the current user, on loopback ports; the simulators stay on mains and the service's power-off
# is the recorder, so nothing is ever shut down. Prints the CPU (percent of one core) of our
# service and of upsd plus its driver, without clients and with them.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build=build seconds=60 clients=10
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "netserver-vs-upsd: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ "$build" = /* ]] || build="$repo/$build"
bin="$build/bin"
nut=/lib/nut
for f in "$bin/kestrel-monitor-service" "$bin/kestrel-upssim" "$nut/upsd" "$nut/nutdrv_qx"; do
  [ -x "$f" ] || { echo "netserver-vs-upsd: $f is missing (build it, or install nut-server)" >&2; exit 1; }
done
command -v upsc >/dev/null || { echo "netserver-vs-upsd: upsc is missing (nut-client)" >&2; exit 1; }

# shellcheck source=server-bench-lib.sh
source "$repo/tools/server-bench-lib.sh"

# Two free ports, both bound at once so that they differ.
read -r ours_port nut_port < <(python3 -c 'import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')
user="$(id -un)"

"$bin/kestrel-upssim" --link "$work/ups-ours" >/dev/null &
pids+=($!)
"$bin/kestrel-upssim" --link "$work/ups-nut" >/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/ups-ours" ] && [ -e "$work/ups-nut" ] && break; sleep 0.1; done

mkdir -p "$work/nut" "$work/ours"
cat >"$work/nut/ups.conf" <<EOF
[sim]
driver = nutdrv_qx
port = $work/ups-nut
protocol = megatec
pollinterval = 2
EOF
printf 'LISTEN 127.0.0.1 %s\n' "$nut_port" >"$work/nut/upsd.conf"
: >"$work/nut/upsd.users"
chmod 600 "$work/nut/"*
export NUT_CONFPATH="$work/nut" NUT_STATEPATH="$work/nut" NUT_ALTPIDPATH="$work/nut"
"$nut/nutdrv_qx" -a sim -F -u "$user" >"$work/nut/driver.log" 2>&1 &
driver=$!
pids+=($driver)
sleep 2
"$nut/upsd" -F -u "$user" >"$work/nut/upsd.log" 2>&1 &
upsd=$!
pids+=($upsd)

# Ten minutes of battery, the UPS told to switch off after a minute; never reached here.
printf '1,10,0,5,0,2,30,1,2,0,"",0\r\n' >"$work/ours/Kestrel.ini"
cat >"$work/ours/platform.ini" <<EOF
[Ports]
COM1=$work/ups-ours
[Shutdown]
Command=$repo/tools/poweroff-recorder.sh $work/poweroff.log
[Network]
Listen=127.0.0.1:$ours_port
EOF
chmod 600 "$work/ours/platform.ini"
QT_QPA_PLATFORM=offscreen "$bin/kestrel-monitor-service" --program-folder "$work/ours" \
  >"$work/ours/service.log" 2>&1 &
ours=$!
pids+=($ours)

ready() { upsc "$1" ups.status >/dev/null 2>&1; }
for _ in $(seq 100); do
  ready "kestrel@127.0.0.1:$ours_port" && ready "sim@127.0.0.1:$nut_port" && break
  sleep 0.2
done
ready "kestrel@127.0.0.1:$ours_port" || { echo "netserver-vs-upsd: our server does not answer" >&2; cat "$work/ours/service.log" >&2; exit 1; }
ready "sim@127.0.0.1:$nut_port" || { echo "netserver-vs-upsd: upsd does not answer" >&2; cat "$work/nut/"*.log >&2; exit 1; }

# Percent of one core the processes used over the phase.
sample() {
  local a b c d start end
  a="$(cpu_ns "$ours")" b="$(cpu_ns "$upsd" "$driver")" start="$(date +%s%N)"
  sleep "$seconds"
  c="$(cpu_ns "$ours")" d="$(cpu_ns "$upsd" "$driver")" end="$(date +%s%N)"
  awk -v o=$((c - a)) -v n=$((d - b)) -v t=$((end - start)) \
    'BEGIN { printf "%.3f %.3f\n", 100 * o / t, 100 * n / t }'
}

sleep 5
read -r idle_ours idle_nut < <(sample)

loop() {
  while :; do
    upsc "kestrel@127.0.0.1:$ours_port" >/dev/null 2>&1 || true
    upsc "sim@127.0.0.1:$nut_port" >/dev/null 2>&1 || true
    sleep 1
  done
}
for _ in $(seq "$clients"); do
  loop &
  pids+=($!)
  sleep "0.$((RANDOM % 10))"
done
sleep 3
read -r busy_ours busy_nut < <(sample)

printf '%-34s %12s %12s\n' "CPU, % of one core (${seconds} s each)" "no clients" "$clients upsc/s"
printf '%-34s %12s %12s\n' "kestrel-monitor-service" "$idle_ours" "$busy_ours"
printf '%-34s %12s %12s\n' "upsd + nutdrv_qx" "$idle_nut" "$busy_nut"
awk -v o="$busy_ours" -v n="$busy_nut" -v io="$idle_ours" -v in_="$idle_nut" 'BEGIN {
  printf "%-34s %12s %12.3f\n", "clients alone: ours", "", o - io
  printf "%-34s %12s %12.3f\n", "clients alone: upsd + driver", "", n - in_
}'
