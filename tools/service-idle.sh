#!/usr/bin/env bash
# The service's idle cost with extra platform.ini sections (an integration switched on) beside
# the same service without them, side by side over the same seconds: each on a UPS simulator of
# its own, connected and polled every 2 s, nobody talking to either. Prints CPU (all threads,
# /proc/PID/task/*/sched, % of one core), the largest VmRSS and the wake-ups a second (context
# switches of all threads) of both, per run and their medians.
#
# Usage: tools/service-idle.sh [--build DIR] [--seconds N] [--runs N] SECTIONS-FILE
#   --build DIR   a build folder holding bin/kestrel-monitor (default build-rel)
#   SECTIONS-FILE what the "on" service's platform.ini has besides the ports, e.g.
#                 printf '[Http]\r\nListen=127.0.0.1:9199\r\n' > /tmp/http.ini
#
# Nothing can turn the machine off (the power-off is tools/poweroff-recorder.sh) or reach its
# logind: the services' system bus is a path where nothing listens.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build=build-rel seconds=60 runs=3 sections=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) sections=$1; shift ;;
  esac
done
[ -f "$sections" ] || { echo "service-idle: give the file of extra sections" >&2; exit 2; }
bin="$(cd "$build/bin" && pwd)"
[ -x "$bin/kestrel-monitor-service" ] || { echo "service-idle: no service in $bin" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kestrel-service-idle.XXXXXX")"
pids=()
stop_all() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

cpu_ms() { awk '/^se.sum_exec_runtime/ { s += $3 } END { printf "%.3f", s }' /proc/"$1"/task/*/sched; }
switches() {
  awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { s += $2 } END { print s }' /proc/"$1"/task/*/status
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# start NAME EXTRA: a simulator and the service in a program folder of their own.
start() {
  local dir="$work/$1"
  rm -rf "$dir"
  mkdir -p "$dir/run"
  chmod 700 "$dir" "$dir/run"
  {
    printf '[Ports]\r\nCOM1=%s/ups-line\r\nCOM2=%s/no-modem\r\n[Shutdown]\r\nCommand=%s %s/poweroff.log\r\n' \
      "$dir" "$dir" "$repo/tools/poweroff-recorder.sh" "$dir"
    [ -z "$2" ] || cat "$2"
  } >"$dir/platform.ini"
  chmod 600 "$dir/platform.ini"
  printf '1,10,0,3,0,2,30,0,2,0,"",0\r\n' >"$dir/Kestrel.ini"
  "$bin/kestrel-upssim" --link "$dir/ups-line" --log /dev/null </dev/null >"$dir/sim.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$dir/ups-line" ] && break; sleep 0.05; done
  RUNTIME_DIRECTORY="$dir/run" KESTREL_SERVICE_SOCKET="$dir/service.sock" \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/no-system-bus" \
    "$bin/kestrel-monitor" --service --program-folder "$dir" >"$dir/service.out" 2>&1 &
  pids+=($!)
  echo $! >"$dir/pid"
}

# The status query of a service is asked as --service --status.
printf '#!/bin/sh\nexec "%s/kestrel-monitor" --service "$@"\n' "$bin" >"$work/service-status"
chmod +x "$work/service-status"

declare -A cpuOf=() rssOf=() wakeOf=()
echo "| Run | off CPU | on CPU | off RSS | on RSS | off wake-ups/s | on wake-ups/s | load |"
echo "|---|---|---|---|---|---|---|---|"
for run in $(seq "$runs"); do
  start off ""
  start on "$sections"
  declare -A pid=([off]="$(cat "$work/off/pid")" [on]="$(cat "$work/on/pid")")
  for n in off on; do
    RUNTIME_DIRECTORY="$work/$n/run" KESTREL_SERVICE_SOCKET="$work/$n/service.sock" \
      "$repo/tools/wait-connected.sh" "$work/service-status" "$work/$n" 30 "${pid[$n]}" ||
      { cat "$work/$n/service.out" >&2; exit 1; }
  done
  sleep 5
  declare -A c0=() s0=() rmax=([off]=0 [on]=0)
  for n in off on; do c0[$n]=$(cpu_ms "${pid[$n]}"); s0[$n]=$(switches "${pid[$n]}"); done
  t0=$(date +%s%3N)
  for _ in $(seq "$seconds"); do
    sleep 1
    for n in off on; do
      r=$(rss_kb "${pid[$n]}")
      [ "$r" -gt "${rmax[$n]}" ] && rmax[$n]=$r
    done
  done
  t1=$(date +%s%3N)
  declare -A c=() w=() m=()
  for n in off on; do
    c[$n]=$(awk -v a="${c0[$n]}" -v b="$(cpu_ms "${pid[$n]}")" -v t=$((t1 - t0)) 'BEGIN { printf "%.4f", (b - a) * 100 / t }')
    w[$n]=$(awk -v a="${s0[$n]}" -v b="$(switches "${pid[$n]}")" -v t=$((t1 - t0)) 'BEGIN { printf "%.2f", (b - a) * 1000 / t }')
    m[$n]=$(awk -v k="${rmax[$n]}" 'BEGIN { printf "%.1f", k / 1024 }')
    cpuOf[$n]+="${c[$n]} " rssOf[$n]+="${m[$n]} " wakeOf[$n]+="${w[$n]} "
  done
  echo "| $run | ${c[off]} % | ${c[on]} % | ${m[off]} MiB | ${m[on]} MiB | ${w[off]} | ${w[on]} | $(cut -d' ' -f1 /proc/loadavg) |"
  stop_all
done
med() { tr ' ' '\n' <<<"$1" | grep . | median; }
echo "| median | $(med "${cpuOf[off]}") % | $(med "${cpuOf[on]}") % | $(med "${rssOf[off]}") MiB | $(med "${rssOf[on]}") MiB | $(med "${wakeOf[off]}") | $(med "${wakeOf[on]}") | |"
