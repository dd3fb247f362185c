#!/usr/bin/env bash
# The desktop program's idle cost against a bare Qt window, measured side by side: each run
# starts the monitor on a UPS simulator of its own (connected, polled every 2 s) and
# idle_reference (one label showing the time each second, as the clock line does), lets them
# settle, and samples the CPU time of both over the same seconds, then the resident memory.
# With --compare, a second monitor build runs beside them in the same seconds, on a simulator
# of its own, so that a change is measured against the tree before it under the same load.
#
# Usage: tools/idle-cpu.sh [--build DIR] [--compare DIR] [--seconds N] [--runs N]
#                          [--platform xvfb|offscreen] [--pace on|off]
#   --build DIR       a Release build (default build-rel; built when its programs are missing),
#                     or a folder holding its programs
#   --compare DIR     a second build's bin/ folder or build folder, measured beside the first
#   --seconds N       seconds sampled per run (default 60)
#   --runs N          runs (default 5); the medians are printed at the end
#   --platform P      xvfb (default: one Xvfb server with a window manager, as a desktop) or
#                     offscreen (Qt's offscreen platform, as tools/bench.sh)
#   --pace on|off     the simulator sends a byte every 4.2 ms, as a 2400 baud line (default),
#                     or each reply in one piece
#
# CPU is the time of all threads (/proc/PID/task/*/sched) over the sampled seconds, in % of
# one core; memory the largest VmRSS seen. Nothing can turn the machine off: the power-off
# is tools/poweroff-recorder.sh and nothing is dialled.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

build=build-rel bin_given="" compare="" seconds=60 runs=5 platform=xvfb pace=on
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --compare) compare=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --platform) platform=$2; shift 2 ;;
    --pace) pace=$2; shift 2 ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    *) echo "idle-cpu: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$platform" in xvfb|offscreen) ;; *) echo "idle-cpu: --platform xvfb or offscreen" >&2; exit 2 ;; esac
case "$pace" in on|off) ;; *) echo "idle-cpu: --pace on or off" >&2; exit 2 ;; esac

# A build folder is built when its programs are missing; a folder that holds the programs
# themselves (a copy of bin/) is taken as it is; anything else is refused, never configured.
if [ ! -x "$build/bin/kestrel-monitor" ] || [ ! -x "$build/bin/idle_reference" ]; then
  if [ -x "$build/kestrel-monitor" ] && [ -x "$build/idle_reference" ]; then
    bin_given="$build"
  elif [ ! -e "$build" ] || [ -f "$build/CMakeCache.txt" ]; then
    [ -f "$build/build.ninja" ] ||
      cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C "$build" kestrel-monitor kestrel-upssim idle_reference >/dev/null
  else
    echo "idle-cpu: $build is neither a build folder nor a folder of its programs" >&2
    exit 2
  fi
fi
bin="$(cd "${bin_given:-$build/bin}" && pwd)"
other=""
if [ -n "$compare" ]; then
  [ -x "$compare/bin/kestrel-monitor" ] && compare="$compare/bin"
  [ -x "$compare/kestrel-monitor" ] || { echo "idle-cpu: no kestrel-monitor in $compare" >&2; exit 2; }
  other="$(cd "$compare" && pwd)"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kestrel-idle.XXXXXX")"
pids=()
stop_all() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
xvfb="" wm=""
cleanup() {
  stop_all
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The status queries' sockets in a folder of this run's own, not the shared one in /tmp.
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"

if [ "$platform" = xvfb ]; then
  for d in $(seq 90 140); do [ -e "/tmp/.X11-unix/X$d" ] || [ -e "/tmp/.X$d-lock" ] || break; done
  Xvfb ":$d" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.out" 2>&1 &
  xvfb=$!
  export DISPLAY=":$d"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$d" ] && break; sleep 0.05; done
  openbox --sm-disable >"$work/wm.out" 2>&1 &
  wm=$!
  sleep 1
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
else
  export QT_QPA_PLATFORM=offscreen
fi

cpu_ms() {
  awk '/^se.sum_exec_runtime/ { s += $3 } END { printf "%.3f", s }' /proc/"$1"/task/*/sched
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# start_monitor NAME BIN: a simulator and the monitor in a program folder of their own;
# prints the monitor's pid.
start_monitor() {
  local dir="$work/$1" b=$2
  rm -rf "$dir"
  mkdir -p "$dir"
  printf '[Ports]\r\nCOM1=%s/ups-line\r\nCOM2=%s/no-modem\r\n[Shutdown]\r\nCommand=%s %s/poweroff.log\r\n' \
    "$dir" "$dir" "$repo/tools/poweroff-recorder.sh" "$dir" >"$dir/platform.ini"
  # COM1, 10 min of battery, no dialling, English.
  printf '1,10,0,3,0,2,30,0,2,0,"",0\r\n' >"$dir/Kestrel.ini"
  printf '0 pace %s\n' "$pace" >"$dir/sim.script"
  "$bin/kestrel-upssim" --link "$dir/ups-line" --log /dev/null --script "$dir/sim.script" \
    </dev/null >"$dir/sim.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$dir/ups-line" ] && break; sleep 0.05; done
  "$b/kestrel-monitor" --program-folder "$dir" >"$dir/monitor.out" 2>&1 &
  pids+=($!)
  echo $! >"$dir/pid"
}

pct() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { printf "%.4f", (b - a) * 100 / t }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

names=(monitor)
[ -n "$other" ] && names+=(compare)
names+=(bare)
declare -A cpuOf=() rssOf=() ratioOf=()
printf 'idle-cpu: %s, pace %s, %s s a run, %s runs%s\n' "$platform" "$pace" "$seconds" "$runs" \
  "${other:+; compare: $other}" >&2
header="| Run | monitor CPU | ${other:+compare CPU | }bare CPU | monitor / bare | ${other:+compare / bare | }monitor RSS | ${other:+compare RSS | }bare RSS | load |"
lines=()
for run in $(seq "$runs"); do
  start_monitor monitor "$bin"
  [ -n "$other" ] && start_monitor compare "$other"
  "$bin/idle_reference" >"$work/bare.out" 2>&1 &
  pids+=($!)
  echo $! >"$work/bare.pid"
  declare -A pid=([monitor]="$(cat "$work/monitor/pid")" [bare]="$(cat "$work/bare.pid")")
  [ -n "$other" ] && pid[compare]="$(cat "$work/compare/pid")"
  for n in monitor ${other:+compare}; do
    "$repo/tools/wait-connected.sh" "$bin/kestrel-monitor" "$work/$n" 30 "${pid[$n]}" ||
      { cat "$work/$n/monitor.out" >&2; exit 1; }
  done
  sleep 5 # the information reply, the first history batch and the first repaints settle
  declare -A c0=() rmax=()
  for n in "${names[@]}"; do c0[$n]=$(cpu_ms "${pid[$n]}"); rmax[$n]=0; done
  t0=$(date +%s%3N)
  for _ in $(seq "$seconds"); do
    sleep 1
    for n in "${names[@]}"; do
      r=$(rss_kb "${pid[$n]}")
      [ "$r" -gt "${rmax[$n]}" ] && rmax[$n]=$r
    done
  done
  t1=$(date +%s%3N)
  row="| $run"
  declare -A p=()
  for n in "${names[@]}"; do
    p[$n]=$(pct "${c0[$n]}" "$(cpu_ms "${pid[$n]}")" $((t1 - t0)))
    cpuOf[$n]+="${p[$n]} "
    rssOf[$n]+="$(awk -v k="${rmax[$n]}" 'BEGIN { printf "%.1f", k / 1024 }') "
    row+=" | ${p[$n]} %"
  done
  for n in monitor ${other:+compare}; do
    q=$(awk -v a="${p[$n]}" -v b="${p[bare]}" 'BEGIN { printf "%.2f", a / b }')
    ratioOf[$n]+="$q "
    row+=" | $q"
  done
  for n in "${names[@]}"; do
    row+=" | $(awk -v k="${rmax[$n]}" 'BEGIN { printf "%.1f", k / 1024 }') MiB"
  done
  row+=" | $(cut -d' ' -f1 /proc/loadavg) |"
  lines+=("$row")
  echo "$row" >&2
  stop_all
done

printf '\n%s\n|%s\n' "$header" "$(sed 's/[^|]*|/---|/g' <<<"${header#|}")"
for l in "${lines[@]}"; do echo "$l"; done
row="| median"
declare -A m=()
for n in "${names[@]}"; do
  m[$n]=$(tr ' ' '\n' <<<"${cpuOf[$n]}" | grep . | median)
  row+=" | ${m[$n]} %"
done
# The ratio's median is taken over the runs' ratios: both programs of a run saw the same load.
for n in monitor ${other:+compare}; do
  row+=" | $(tr ' ' '\n' <<<"${ratioOf[$n]}" | grep . | median)"
done
for n in "${names[@]}"; do
  row+=" | $(tr ' ' '\n' <<<"${rssOf[$n]}" | grep . | median) MiB"
done
echo "$row | |"
