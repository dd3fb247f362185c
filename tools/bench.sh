#!/usr/bin/env bash
# Measures Kestrel Monitor on this machine and prints one table: the decoding and
# records benchmarks, then the monitor itself against the UPS simulator (idle CPU
# and memory, start to the first decoded reply, a mains failure to "Fail").
#
# Usage: tools/bench.sh [--build DIR] [--idle SECONDS] [--trials N] [--skip-benchmarks]
#                      [--service-only]
#   --build DIR        a Release build (default build-rel; configured and built when missing)
#   --idle SECONDS     how long the idle monitor is sampled (default 60)
#   --trials N         mains failures timed (default 6)
#   --skip-benchmarks  only the process figures
#   --service-only     only the service beside NUT's headless stack
#
# The service (kestrel-monitor --service) is sampled over the same seconds as NUT's headless
# stack (nutdrv_qx, upsd and upsmon from nut-server and nut-client, when installed), each on a UPS
# simulator of its own, neither of them counted.
#
# Everything runs in a temporary program folder: COM1 is the simulator's pseudo-terminal,
# the power-off is the recorder, nothing is dialled, and each mains failure is ended after
# a few seconds, long before the ten-minute countdown could run out.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

build=build-rel idle=60 trials=6 benchmarks=1 desktop=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --idle) idle=$2; shift 2 ;;
    --trials) trials=$2; shift 2 ;;
    --skip-benchmarks) benchmarks=0; shift ;;
    --service-only) benchmarks=0 desktop=0; shift ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) echo "bench: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ ! -x "$build/bin/kestrel-monitor" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$build" kestrel-monitor kestrel-monitor-service kestrel-upssim bench_decode bench_records \
  idle_reference >/dev/null
bin="$repo/$build/bin"
[[ "$build" = /* ]] && bin="$build/bin"

rows=()
row() { rows+=("$1|$2|$3|$4"); } # measure, figure, goal, met
met() { awk -v v="$1" -v g="$2" 'BEGIN { print (v + 0 < g + 0) ? "yes" : "NO" }'; }

# --- Benchmarks ------------------------------------------------------------------
# Medians of five repetitions; each prints as "name real_time unit".
medians() {
  # The console table: the CSV reporter refuses benchmarks whose counters differ.
  "$@" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=console --benchmark_color=false 2>/dev/null |
    awk '$1 ~ /_median$/ { sub(/_median$/, "", $1); print $1, $2, $3 }'
}
# Converts a benchmark time to the unit wanted.
in_unit() {
  awk -v t="$1" -v from="$2" -v to="$3" 'BEGIN {
    f["ns"] = 1e-9; f["us"] = 1e-6; f["ms"] = 1e-3; f["s"] = 1
    printf "%.3g", t * f[from] / f[to] }'
}

if [ "$benchmarks" = 1 ]; then
  echo "bench: decoding benchmark" >&2
  while read -r name t unit; do
    us=$(in_unit "$t" "$unit" us)
    [ "$name" = BM_DecodeStatusReply ] &&
      row "decode one status reply with its window-state updates" "$us µs" "< 2 µs" "$(met "$us" 2)"
  done < <(medians "$bin/bench_decode")

  echo "bench: records benchmarks (10^4 to 10^7 records; the files are made first)" >&2
  declare -A ms=()
  while read -r name t unit; do
    ms[$name]=$(in_unit "$t" "$unit" ms)
  done < <(QT_QPA_PLATFORM=offscreen medians "$bin/bench_records")
  for n in 10000 100000 1000000 10000000; do
    label="10^$(( ${#n} - 1 ))"
    if [ "$n" = 10000000 ]; then
      # Only the log window opens on ten million records.
      row "log window open, $label records" "${ms[BM_LogWindowOpen/$n]} ms" "< 150 ms" \
        "$(met "${ms[BM_LogWindowOpen/$n]}" 150)"
      row "limit: map and scan the log, $label records" "${ms[BM_LimitMappedScan/log/$n]} ms" "" ""
      continue
    fi
    goalOpen="" goalLoad="" goalStep=""
    metOpen="" metLoad="" metStep=""
    if [ "$n" = 1000000 ]; then
      goalOpen="< 15 ms" metOpen=$(met "${ms[BM_LogWindowOpen/$n]}" 15)
      goalLoad="< 10 ms" metLoad=$(met "${ms[BM_CalendarLoad/$n]}" 10)
      goalStep="< 0.1 ms" metStep=$(met "${ms[BM_CalendarStepDay/$n]}" 0.1)
    fi
    row "log window open, $label records" "${ms[BM_LogWindowOpen/$n]} ms" "$goalOpen" "$metOpen"
    row "log window jump and repaint, $label records" "${ms[BM_LogWindowScroll/$n]} ms" "" ""
    row "calendar load, $label records" "${ms[BM_CalendarLoad/$n]} ms" "$goalLoad" "$metLoad"
    row "calendar day step, $label records" "${ms[BM_CalendarStepDay/$n]} ms" "$goalStep" "$metStep"
    if [ "$n" = 1000000 ]; then
      row "limit: map and scan the log, $label records" "${ms[BM_LimitMappedScan/log/$n]} ms" "" ""
      row "limit: read and scan the record file, $label" "${ms[BM_LimitReadScan/calendar/$n]} ms" "" ""
      row "limit: map and scan the record file, $label" "${ms[BM_LimitMappedScan/calendar/$n]} ms" "" ""
    fi
  done
fi

# --- The monitor on the simulator ---------------------------------------------------
folder="$(mktemp -d "${TMPDIR:-/tmp}/kestrel-bench.XXXXXX")"
sim="" mon="" ref=""
cleanup() {
  [ -n "$mon" ] && kill "$mon" 2>/dev/null && wait "$mon" 2>/dev/null
  [ -n "$ref" ] && kill "$ref" 2>/dev/null && wait "$ref" 2>/dev/null
  exec 7>&- 2>/dev/null || true
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT

cat > "$folder/platform.ini" <<INI
[Ports]
COM1=$folder/ups-line
COM2=$folder/no-modem
[Folders]
Windows=$folder
[Shutdown]
Command=$repo/tools/poweroff-recorder.sh $folder/poweroff.log
INI
# COM1, 10 min of battery, no dialling, English.
printf '1,10,0,3,0,2,30,0,2,0,"",0\r\n' > "$folder/Kestrel.ini"
# Replies go out at the line's own speed, so the wire time is in the figures.
printf '0 pace on\n' > "$folder/sim.script"

now_ms() { date +%s%3N; }
status() { "$bin/kestrel-monitor" --status --program-folder "$folder" 2>/dev/null || true; }
# Polls the status query until it has the line; prints the time (ms) it was seen.
wait_for() {
  local line=$1 limit=$2 start
  start=$(now_ms)
  while :; do
    if grep -qx -- "$line" <<<"$(status)"; then
      now_ms
      return 0
    fi
    if ! kill -0 "$mon" 2>/dev/null; then
      echo "bench: the monitor ended" >&2
      return 1
    fi
    if [ $(( $(now_ms) - start )) -gt "$limit" ]; then
      echo "bench: no \"$line\" within $limit ms" >&2
      return 1
    fi
    sleep 0.02
  done
}
# CPU time of every thread of a process, in ms.
cpu_ms() {
  local pid=$1 total=0 t
  if [ -r "/proc/$pid/sched" ]; then
    awk '/^se.sum_exec_runtime/ { s += $3 } END { printf "%.3f", s }' /proc/"$pid"/task/*/sched
  else # clock ticks of the process, 10 ms apiece
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) * 1000 / hz }' \
      "/proc/$pid/stat"
  fi
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# Proportional set size: shared library pages split among the processes that map them.
pss_kb() { awk '/^Pss:/ { s += $2 } END { print s + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

if [ "$desktop" = 1 ]; then

mkfifo "$folder/sim.in"
"$bin/kestrel-upssim" --link "$folder/ups-line" --log "$folder/upssim.log" \
  --script "$folder/sim.script" <"$folder/sim.in" >"$folder/sim.out" 2>&1 &
sim=$!
exec 7>"$folder/sim.in"
for _ in $(seq 100); do [ -e "$folder/ups-line" ] && break; sleep 0.05; done
[ -e "$folder/ups-line" ] || { echo "bench: the UPS simulator did not start" >&2; exit 1; }

echo "bench: the monitor on the simulator" >&2
started=$(now_ms)
QT_QPA_PLATFORM=offscreen "$bin/kestrel-monitor" --program-folder "$folder" >"$folder/monitor.out" 2>&1 &
mon=$!
seen=$(wait_for "lblConnect: Conn" 20000)
row "start to the first decoded reply (first poll is one 2 s interval after load)" \
  "$((seen - started)) ms" "" ""

# Samples CPU time and resident memory of the monitor and, over the same seconds, the
# reference window's CPU time; sets cpuPct, rssMb, rssMean and refPct.
sample_idle() {
  local cpu0 cpu1 ref0 ref1 t0 t1 r rssMax=0 rssSum=0 samples=0
  cpu0=$(cpu_ms "$mon") ref0=$(cpu_ms "$ref") t0=$(now_ms)
  for _ in $(seq "$idle"); do
    sleep 1
    r=$(rss_kb "$mon")
    rssSum=$((rssSum + r)) samples=$((samples + 1))
    [ "$r" -gt "$rssMax" ] && rssMax=$r
  done
  cpu1=$(cpu_ms "$mon") ref1=$(cpu_ms "$ref") t1=$(now_ms)
  cpuPct=$(awk -v a="$cpu0" -v b="$cpu1" -v t="$((t1 - t0))" 'BEGIN { printf "%.3f", (b - a) * 100 / t }')
  refPct=$(awk -v a="$ref0" -v b="$ref1" -v t="$((t1 - t0))" 'BEGIN { printf "%.3f", (b - a) * 100 / t }')
  rssMb=$(awk -v k="$rssMax" 'BEGIN { printf "%.1f", k / 1024 }')
  rssMean=$(awk -v k="$rssSum" -v n="$samples" 'BEGIN { printf "%.1f", k / n / 1024 }')
}

# The yardstick, beside the monitor: a bare window whose one label changes each second.
QT_QPA_PLATFORM=offscreen "$bin/idle_reference" >/dev/null 2>&1 &
ref=$!
sleep 2 # the information reply and the first repaints settle
echo "bench: sampling the idle monitor for $idle s, replies one byte at a time" >&2
sample_idle
row "idle CPU over $idle s, replies paced at 2400 baud (a byte every 4.2 ms)" "$cpuPct % of one core" \
  "< 0.1 %" "$(met "$cpuPct" 0.1)"
row "the same seconds, a bare Qt window updating one label each second (idle_reference)" \
  "$refPct % of one core" "" ""
row "resident memory over $idle s (largest; mean $rssMean MB)" "$rssMb MB" "< 40 MB" "$(met "$rssMb" 40)"
refRss=$(awk -v k="$(rss_kb "$ref")" 'BEGIN { printf "%.1f", k / 1024 }')
row "resident memory of the bare window" "$refRss MB" "" ""
echo "pace off" >&7
echo "bench: sampling the idle monitor for $idle s, replies in one piece" >&2
sample_idle
row "idle CPU over $idle s, each reply in one piece" "$cpuPct % of one core" "< 0.1 %" \
  "$(met "$cpuPct" 0.1)"
row "the same seconds, the bare window" "$refPct % of one core" "" ""
echo "pace on" >&7
kill "$ref" 2>/dev/null || true
wait "$ref" 2>/dev/null || true
ref=""

echo "bench: timing $trials mains failures" >&2
# At 2400 baud 8N1: the 3-byte query and CR, and the 48-byte reply, 10 bits a byte.
wire=$(( (4 + 48) * 10 * 1000 / 2400 ))
worst=0 all=""
for i in $(seq "$trials"); do
  # Spread the failures over the poll interval.
  sleep "$(awk -v i="$i" -v n="$trials" 'BEGIN { printf "%.2f", 0.5 + 2 * (i - 1) / n }')"
  sent=$(now_ms)
  echo mains-fail >&7
  seen=$(wait_for "lblAc: Fail" 10000)
  d=$((seen - sent))
  all="$all $d"
  [ "$d" -gt "$worst" ] && worst=$d
  echo mains-normal >&7
  wait_for "lblAc: Normal" 10000 >/dev/null
done
row "mains failure at the UPS to \"Fail\" (worst of:$all ms)" "$worst ms" \
  "< $((2000 + wire)) ms" "$(met "$worst" $((2000 + wire)))"
[ -s "$folder/poweroff.log" ] && echo "bench: a power-off was requested (recorded only)" >&2

fi

# --- The service beside NUT's headless stack ---------------------------------------------
# One UPS simulator each; the service polls its own, nutdrv_qx (megatec) polls the other, upsd
# serves it and upsmon watches it. CPU and memory are summed over each stack's processes.
start_sim() { # FOLDER: a simulator with its link at FOLDER/ups-line; prints its pid
  "$bin/kestrel-upssim" --link "$1/ups-line" --log /dev/null >"$1/sim.out" 2>&1 </dev/null &
  echo $!
}
wait_link() {
  for _ in $(seq 100); do [ -e "$1/ups-line" ] && return 0; sleep 0.05; done
  echo "bench: the UPS simulator for $1 did not start" >&2
  return 1
}
# Every process of a stack, its own children too (upsmon keeps a privileged parent).
with_children() {
  local p
  for p in "$@"; do
    echo "$p"
    cat /proc/"$p"/task/*/children 2>/dev/null | tr ' ' '\n' | grep . || true
  done
}
sum_of() { # FUNCTION PID...: the function's figure summed over the pids
  local f=$1 total=0 v p
  shift
  for p in $(with_children "$@"); do
    v=$("$f" "$p" 2>/dev/null || echo 0)
    total=$(awk -v a="$total" -v b="$v" 'BEGIN { print a + b }')
  done
  echo "$total"
}

svc="$folder/service" nut="$folder/nut"
mkdir -p "$svc/run" "$nut"
chmod 700 "$svc/run"
svcPids="" nutPids="" simPids=""
stop_stacks() {
  local p
  # upsmon's child outlives its parent otherwise.
  for p in $(with_children $svcPids $nutPids) $simPids; do kill "$p" 2>/dev/null || true; done
  for p in $svcPids $nutPids $simPids; do wait "$p" 2>/dev/null || true; done
}
trap 'stop_stacks; cleanup' EXIT

printf '[Ports]\r\nCOM1=%s/ups-line\r\n[Shutdown]\r\nCommand=%s %s/poweroff.log\r\n' "$svc" \
  "$repo/tools/poweroff-recorder.sh" "$svc" >"$svc/platform.ini"
printf '1,10,0,3,0,2,30,0,2,0,"",0\r\n' >"$svc/Kestrel.ini"
p=$(start_sim "$svc"); simPids="$simPids $p"
wait_link "$svc"
echo "bench: the service on the simulator" >&2
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM RUNTIME_DIRECTORY="$svc/run" \
  "$bin/kestrel-monitor-service" --service --program-folder "$svc" >"$svc/service.out" 2>&1 &
svcPids=$!

nutOk=0
if [ -x /lib/nut/nutdrv_qx ] && [ -x /lib/nut/upsd ] && [ -x /lib/nut/upsmon ]; then
  p=$(start_sim "$nut"); simPids="$simPids $p"
  wait_link "$nut"
  port=$((34000 + $$ % 1000))
  printf '[qx]\n  driver = nutdrv_qx\n  port = %s/ups-line\n  protocol = megatec\n  pollinterval = 2\n' \
    "$nut" >"$nut/ups.conf"
  printf 'LISTEN 127.0.0.1 %s\n' "$port" >"$nut/upsd.conf"
  printf '[bench]\n  password = bench\n  upsmon primary\n' >"$nut/upsd.users"
  printf 'MONITOR qx@127.0.0.1:%s 1 bench bench primary\nSHUTDOWNCMD "%s %s/poweroff.log"\nPOWERDOWNFLAG %s/killpower\nRUN_AS_USER %s\n' \
    "$port" "$repo/tools/poweroff-recorder.sh" "$nut" "$nut" "$(id -un)" >"$nut/upsmon.conf"
  chmod 600 "$nut"/*.conf "$nut/upsd.users"
  export NUT_CONFPATH="$nut" NUT_STATEPATH="$nut" NUT_ALTPIDPATH="$nut"
  echo "bench: NUT's driver, upsd and upsmon on the other simulator" >&2
  /lib/nut/nutdrv_qx -a qx -u "$(id -un)" -F >"$nut/driver.out" 2>&1 &
  nutPids="$nutPids $!"
  sleep 3 # the driver's socket before upsd looks for it
  /lib/nut/upsd -u "$(id -un)" -F >"$nut/upsd.out" 2>&1 &
  nutPids="$nutPids $!"
  sleep 1
  /lib/nut/upsmon -F >"$nut/upsmon.out" 2>&1 &
  nutPids="$nutPids $!"
  unset NUT_CONFPATH NUT_STATEPATH NUT_ALTPIDPATH
  nutOk=1
else
  echo "bench: NUT's stack is not installed (apt-get install nut-server nut-client): the service alone" >&2
fi
sleep 8 # started, connected, the first replies and the history's first batch
for p in $svcPids $nutPids; do
  if ! kill -0 "$p" 2>/dev/null; then
    echo "bench: a process of the stacks ended:" >&2
    cat "$svc/service.out" "$nut"/*.out >&2 2>/dev/null || true
    exit 1
  fi
done
RUNTIME_DIRECTORY="$svc/run" "$bin/kestrel-monitor" --service --status --program-folder "$svc" |
  grep -qx 'lblConnect: Conn' || { echo "bench: the service does not see its UPS" >&2; exit 1; }

echo "bench: sampling the service and NUT's stack for $idle s" >&2
s0=$(sum_of cpu_ms $svcPids) n0=$(sum_of cpu_ms $nutPids) t0=$(now_ms)
sRss=0 nRss=0 sPss=0 nPss=0
for _ in $(seq "$idle"); do
  sleep 1
  v=$(sum_of rss_kb $svcPids); [ "${v%.*}" -gt "$sRss" ] && sRss=${v%.*}
  v=$(sum_of pss_kb $svcPids); [ "${v%.*}" -gt "$sPss" ] && sPss=${v%.*}
  if [ "$nutOk" = 1 ]; then
    v=$(sum_of rss_kb $nutPids); [ "${v%.*}" -gt "$nRss" ] && nRss=${v%.*}
    v=$(sum_of pss_kb $nutPids); [ "${v%.*}" -gt "$nPss" ] && nPss=${v%.*}
  fi
done
s1=$(sum_of cpu_ms $svcPids) n1=$(sum_of cpu_ms $nutPids) t1=$(now_ms)
pct() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { printf "%.3f", (b - a) * 100 / t }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
sPct=$(pct "$s0" "$s1" $((t1 - t0)))
row "the service: idle CPU over $idle s, beside NUT's stack" "$sPct % of one core" \
  "< 0.05 %" "$(met "$sPct" 0.05)"
row "the service: resident memory (largest; proportional $(mib "$sPss") MiB)" "$(mib "$sRss") MiB" \
  "< 16 MiB" "$(met "$(mib "$sRss")" 16)"
if [ "$nutOk" = 1 ]; then
  nPct=$(pct "$n0" "$n1" $((t1 - t0)))
  row "NUT's nutdrv_qx + upsd + upsmon: idle CPU, the same seconds" "$nPct % of one core" "" ""
  row "NUT's stack: resident memory (largest; proportional $(mib "$nPss") MiB)" \
    "$(mib "$nRss") MiB" "" ""
fi
stop_stacks
svcPids="" nutPids="" simPids=""

# --- The table -----------------------------------------------------------------------
printf '\n| Measure | Figure | Goal | Met |\n|---|---|---|---|\n'
for r in "${rows[@]}"; do
  IFS='|' read -r a b c d <<<"$r"
  printf '| %s | %s | %s | %s |\n' "$a" "$b" "$c" "$d"
done
