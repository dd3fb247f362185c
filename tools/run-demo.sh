#!/usr/bin/env bash
# Sets up, builds and starts the monitor on the simulated UPS.
# The demo program folder is per-user; COM1 points at the simulator and the
# power-off is replaced by a recorder, so the demo never turns the computer off.
# Without a display it runs under Xvfb, saves a screenshot and stops.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
bash tools/setup.sh --demo
# Only what the demo runs: the monitor, its History window module, the UPS simulator and the
# application closer; the tests, fuzzers and benchmarks are tools/run-tests.sh's. Its own build
# folder, with g++, so that the demo needs no clang.
builddir="$repo/build-demo"
log="$(mktemp)"
if ! cmake -S . -B "$builddir" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DKESTREL_BENCH=OFF >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "demo: configuring with CMake failed (its output is above)" >&2
  exit 1
fi
rm -f "$log"
cmake --build "$builddir" --target kestrel-monitor kestrel-history-window kestrel-upssim \
  kestrel-closer

demo="${KESTREL_DEMO_FOLDER:-${XDG_DATA_HOME:-$HOME/.local/share}/kestrel-monitor-demo}"
mkdir -p "$demo"
link="$demo/ups-line"

cat > "$demo/platform.ini" <<INI
[Ports]
COM1=$link
COM2=$demo/no-modem
[Folders]
Windows=$demo
[Shutdown]
Command=$repo/tools/poweroff-recorder.sh $demo/poweroff.log
INI
if [ ! -f "$demo/Kestrel.ini" ]; then
  # COM1, 10 min of battery, 3 min after battery low, warn 2 min ahead every
  # 30 s, UPS off after 30 s, modem on COM2, no dialling, English.
  printf '1,10,0,3,0,2,30,0,2,0,"",0\r\n' > "$demo/Kestrel.ini"
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

"$builddir/bin/kestrel-upssim" --link "$link" --log "$demo/upssim.log" < /dev/null > "$demo/upssim.out" &
pids+=($!)
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
if [ ! -e "$link" ]; then echo "demo: the UPS simulator did not start" >&2; exit 1; fi
echo "demo: UPS simulator on $(readlink "$link") (log: $demo/upssim.log)"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: starting Kestrel Monitor; close its window to end the demo"
  "$builddir/bin/kestrel-monitor" --program-folder "$demo"
else
  shot="$demo/kestrel-monitor.png"
  echo "demo: no display, running under Xvfb"
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" --program-folder "$2" & mon=$!
    if ! "$4" "$1" "$2" 30 "$mon"; then
      kill -TERM "$mon" 2>/dev/null; wait "$mon"; exit 1
    fi
    import -window root -trim +repage "$3"
    kill -TERM "$mon"; wait "$mon"
  ' _ "$builddir/bin/kestrel-monitor" "$demo" "$shot" "$repo/tools/wait-connected.sh"
  echo "demo: screenshot of the main window saved to $shot"
  echo "demo: the monitor's event log is $demo/System.log"
fi
