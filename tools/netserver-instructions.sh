#!/usr/bin/env bash
# Instructions per client connection of the network server and of the network UPS tools' upsd,
# counted by valgrind's callgrind, so the figure does not depend on how loaded the machine is.
# Each server runs twice on a UPS simulator: once with no clients and once with N upsc runs (ten
# loops in parallel); the difference in the totals divided by N is the cost of one connection
# (upsc asks STARTTLS, LIST VAR and LOGOUT on each).
#
# Usage: tools/netserver-instructions.sh [--build DIR] [--calls N]
#   --build DIR    a build with kestrel-monitor-service and kestrel-upssim (default build)
#   --calls N      upsc runs against each server (default 400)
#
# Needs valgrind, nut-server and nut-client. Runs as the current user in a temporary folder, on
# loopback ports, with the power-off recorder; nothing is ever shut down.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build=build calls=400
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --calls) calls=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "netserver-instructions: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ "$build" = /* ]] || build="$repo/$build"
bin="$build/bin"
nut=/lib/nut
for f in "$bin/kestrel-monitor-service" "$bin/kestrel-upssim" "$nut/upsd" "$nut/nutdrv_qx"; do
  [ -x "$f" ] || { echo "netserver-instructions: $f is missing" >&2; exit 1; }
done
for c in valgrind upsc objcopy; do
  command -v "$c" >/dev/null || { echo "netserver-instructions: $c is missing" >&2; exit 1; }
done

# shellcheck source=server-bench-lib.sh
source "$repo/tools/server-bench-lib.sh"
# valgrind cannot read clang's debug information; the symbols are enough to count.
objcopy --strip-debug "$bin/kestrel-monitor-service" "$work/kestrel-monitor-service"
user="$(id -un)"

# Prints the instruction total of one server's run with the given number of upsc runs.
run() {
  local which=$1 n=$2 dir="$work/$1-$2" port name server sim driver=
  mkdir -p "$dir"
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  "$bin/kestrel-upssim" --link "$dir/ups" >/dev/null &
  sim=$!
  pids+=("$sim")
  for _ in $(seq 50); do [ -e "$dir/ups" ] && break; sleep 0.1; done
  if [ "$which" = ours ]; then
    printf '1,10,0,5,0,2,30,1,2,0,"",0\r\n' >"$dir/Kestrel.ini"
    printf '[Ports]\nCOM1=%s\n[Shutdown]\nCommand=%s %s\n[Network]\nListen=127.0.0.1:%s\n' \
      "$dir/ups" "$repo/tools/poweroff-recorder.sh" "$dir/poweroff.log" "$port" >"$dir/platform.ini"
    chmod 600 "$dir/platform.ini"
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --callgrind-out-file="$dir/cg" \
      "$work/kestrel-monitor-service" --program-folder "$dir" >"$dir/log" 2>&1 &
    name=kestrel
  else
    printf '[sim]\ndriver = nutdrv_qx\nport = %s\nprotocol = megatec\npollinterval = 2\n' \
      "$dir/ups" >"$dir/ups.conf"
    printf 'LISTEN 127.0.0.1 %s\n' "$port" >"$dir/upsd.conf"
    : >"$dir/upsd.users"
    chmod 600 "$dir/"*.conf "$dir/upsd.users"
    NUT_CONFPATH="$dir" NUT_STATEPATH="$dir" NUT_ALTPIDPATH="$dir" \
      "$nut/nutdrv_qx" -a sim -F -u "$user" >"$dir/driver.log" 2>&1 &
    driver=$!
    pids+=("$driver")
    sleep 2
    NUT_CONFPATH="$dir" NUT_STATEPATH="$dir" NUT_ALTPIDPATH="$dir" \
      valgrind --tool=callgrind --callgrind-out-file="$dir/cg" "$nut/upsd" -F -u "$user" \
      >"$dir/log" 2>&1 &
    name=sim
  fi
  server=$!
  pids+=("$server")
  for _ in $(seq 200); do upsc "$name@127.0.0.1:$port" ups.status >/dev/null 2>&1 && break; sleep 0.3; done
  upsc "$name@127.0.0.1:$port" ups.status >/dev/null 2>&1 ||
    { echo "netserver-instructions: $which does not answer" >&2; cat "$dir/log" >&2; exit 1; }
  local loops=() l
  for l in $(seq 10); do
    (for _ in $(seq $((n / 10))); do upsc "$name@127.0.0.1:$port" >/dev/null 2>&1 || true; sleep 0.05; done) &
    loops+=("$!")
  done
  for l in "${loops[@]}"; do wait "$l"; done
  kill -TERM "$server"
  wait "$server" || true
  [ -z "$driver" ] || kill "$driver" 2>/dev/null || true
  kill "$sim" 2>/dev/null || true
  sed -n 's/^totals: //p' "$dir/cg"
}

n=$((calls / 10 * 10))
printf '%-26s %14s %14s %14s\n' "instructions" "no clients" "$n upsc" "per connection"
for which in ours upsd; do
  idle="$(run "$which" 0)"
  busy="$(run "$which" "$n")"
  label=kestrel-monitor-service
  [ "$which" = upsd ] && label=upsd
  printf '%-26s %14s %14s %14d\n' "$label" "$idle" "$busy" $(((busy - idle) / n))
done
