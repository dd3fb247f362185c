#!/usr/bin/env bash
# Takes the screenshots in docs/screenshots/: the real program under Xvfb with a window
# manager while the UPS simulator runs (both views in both languages, and a mains failure
# with its alert), then the secondary windows, the About box and the splash rendered
# offscreen with sample contents, and the HTTP status page in headless Chromium.
# With --nut-only, only the main window following upsd (NUT's Q1 driver on the simulator).
# Usage: bash tools/screenshots.sh [BUILD_DIR] [--nut-only]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
out="$repo/docs/screenshots"
mkdir -p "$out"
bash "$repo/tools/setup.sh" --screenshots

# startNut DIR: upsd with nutdrv_qx on the simulator at DIR/ups-line, on a free loopback port,
# all its files in DIR/nut (the recipe of tools/upssim/README.md); prints the port.
startNut() {
  local dir=$1 port user
  user="$(id -un)"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$dir/nut"
  printf '[kestrel]\n  driver = nutdrv_qx\n  protocol = megatec\n  port = %s\n  pollinterval = 1\n  default.battery.voltage.high = 2.27\n  default.battery.voltage.low = 1.72\n' \
    "$dir/ups-line" > "$dir/nut/ups.conf"
  printf 'LISTEN 127.0.0.1 %s\n' "$port" > "$dir/nut/upsd.conf"
  printf '[kestrel]\n  password = s3cret\n  instcmds = ALL\n  upsmon secondary\n' > "$dir/nut/upsd.users"
  chmod 600 "$dir/nut/"*
  (
    export NUT_CONFPATH="$dir/nut" NUT_STATEPATH="$dir/nut" NUT_ALTPIDPATH="$dir/nut"
    /lib/nut/nutdrv_qx -a kestrel -u "$user" -F > "$dir/nut/driver.log" 2>&1 &
    echo $! > "$dir/nut/driver.pid"
    for _ in $(seq 100); do [ -e "$dir/nut/nutdrv_qx-kestrel" ] && break; sleep 0.1; done
    /lib/nut/upsd -u "$user" -F > "$dir/nut/upsd.log" 2>&1 &
    echo $! > "$dir/nut/server.pid"
  )
  echo "$port"
}

stopNut() {
  local dir=$1 f
  for f in server driver; do
    [ -f "$dir/nut/$f.pid" ] && kill "$(cat "$dir/nut/$f.pid")" 2>/dev/null || true
  done
}

# shoot LANGUAGE SUFFIX [SCRIPT [nut]]: with SCRIPT the simulator plays it and only the failure
# picture is taken; with nut the monitor follows upsd on the simulator instead of its COM1 and
# only the bar view is taken.
shoot() {
  local lang=$1 suffix=$2 script=${3:-} nut=${4:-}
  local dir rc=0 battery=10
  dir="$(mktemp -d)"
  printf '[Ports]\r\nCOM1=%s/ups-line\r\nCOM2=%s/none\r\n[Shutdown]\r\nCommand=%s %s/poweroff.log\r\n' \
    "$dir" "$dir" "$repo/tools/poweroff-recorder.sh" "$dir" > "$dir/platform.ini"
  # With a failure: five minutes of battery and the alert from the first second.
  [ -n "$script" ] && battery=5
  printf '1,%s,0,3,0,%s,30,0,2,0,"",%s\r\n' "$battery" "$battery" "$lang" > "$dir/Kestrel.ini"
  local simargs=(--link "$dir/ups-line")
  if [ -n "$script" ]; then
    printf '%s\n' "$script" > "$dir/timeline"
    simargs+=(--script "$dir/timeline")
  fi
  "$build/bin/kestrel-upssim" "${simargs[@]}" < /dev/null > /dev/null &
  local sim=$!
  for _ in $(seq 50); do [ -e "$dir/ups-line" ] && break; sleep 0.1; done
  local prefix=main
  if [ -n "$nut" ]; then
    prefix=main-nut
    printf '[Ups]\r\nMonitor=kestrel@127.0.0.1:%s\r\nUser=kestrel\r\nPassword=s3cret\r\n' \
      "$(startNut "$dir")" >> "$dir/platform.ini"
  fi
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -e
    monitor=$1 folder=$2 out=$3 suffix=$4 wait=$5 failure=$6 prefix=$7
    # A window manager, as on a desktop: it frames the windows and shows their titles.
    ready=$(mktemp -u)
    openbox --sm-disable --startup "touch $ready" 2>/dev/null & wm=$!
    for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.1; done
    rm -f "$ready"
    "$monitor" --program-folder "$folder" 2>/dev/null & mon=$!
    if ! "$wait" "$monitor" "$folder" 30 "$mon"; then
      kill -TERM "$mon" 2>/dev/null; wait "$mon"; kill "$wm"; exit 1
    fi
    # Only mapped windows: Qt also makes an unmapped 1x1 client-leader window of that name.
    wid=$(xdotool search --sync --onlyvisible --name "^Kestrel Monitor$" | head -n 1)
    if [ -n "$failure" ]; then
      # The failure comes a few seconds in; the alert follows at its first countdown step.
      xdotool search --sync --onlyvisible --name "^Warning$" > /dev/null
      sleep 2
      import -window root -trim +repage "$out/mains-failure-$suffix.png"
    elif [ "$prefix" != main ]; then
      import -frame -window "$wid" "$out/$prefix-$suffix.png"
    else
      import -frame -window "$wid" "$out/main-bars-$suffix.png"
      # A double click on the bar view'"'"'s own background switches to the meters.
      xdotool mousemove --window "$wid" 8 150 click --repeat 2 --delay 80 1
      sleep 1
      import -frame -window "$wid" "$out/main-meters-$suffix.png"
    fi
    kill -TERM "$mon"; wait "$mon"
    kill "$wm"; wait "$wm" 2>/dev/null || true
  ' _ "$build/bin/kestrel-monitor" "$dir" "$out" "$suffix" "$repo/tools/wait-connected.sh" \
    "$script" "$prefix" || rc=$?
  stopNut "$dir"
  kill "$sim"; wait "$sim" 2>/dev/null || true
  rm -rf "$dir"
  return "$rc"
}

# shootPortFailure LANGUAGE SUFFIX: no COM port opens; the warning box (Qt's buttons in the
# language), then the main window with the port line beside the clock.
shootPortFailure() {
  local lang=$1 suffix=$2 dir rc=0
  dir="$(mktemp -d)"
  printf '[Ports]\r\nCOM1=%s/no-1\r\nCOM2=%s/no-2\r\nCOM3=%s/no-3\r\nCOM4=%s/no-4\r\n' \
    "$dir" "$dir" "$dir" "$dir" > "$dir/platform.ini"
  printf '0,10,0,3,0,2,30,0,2,0,"",%s\r\n' "$lang" > "$dir/Kestrel.ini"
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -e
    monitor=$1 folder=$2 out=$3 suffix=$4 title=$5
    ready=$(mktemp -u)
    openbox --sm-disable --startup "touch $ready" 2>/dev/null & wm=$!
    for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.1; done
    rm -f "$ready"
    "$monitor" --program-folder "$folder" 2>/dev/null & mon=$!
    box=$(xdotool search --sync --onlyvisible --name "^$title$" | head -n 1)
    sleep 0.5
    import -frame -window "$box" "$out/port-failure-box-$suffix.png"
    xdotool windowactivate --sync "$box" key Return
    wid=$(xdotool search --sync --onlyvisible --name "^Kestrel Monitor$" | head -n 1)
    sleep 1.5
    import -frame -window "$wid" "$out/port-failure-$suffix.png"
    kill -TERM "$mon"; wait "$mon"
    kill "$wm"; wait "$wm" 2>/dev/null || true
  ' _ "$build/bin/kestrel-monitor" "$dir" "$out" "$suffix" "$3" || rc=$?
  rm -rf "$dir"
  return "$rc"
}

shoot 0 en "" nut
shoot 1 zh "" nut
[ "${2:-}" = --nut-only ] && { echo "screenshots in $out"; exit 0; }
shoot 0 en
shoot 1 zh
shoot 0 en "3 mains-fail"
shootPortFailure 0 en Warning
shootPortFailure 1 zh 警告
QT_QPA_PLATFORM=offscreen "$build/bin/windowshot" "$out"
QT_QPA_PLATFORM=offscreen "$build/bin/aboutshot" "$out"
bash "$repo/tools/viewer-screenshots.sh" "$build" "$out"
# The HTTP status page in headless Chromium, both languages.
KESTREL_SCREENSHOT_DIR="$out" "$build/bin/integrations_test_StatusPageInChromium"
echo "screenshots in $out"
