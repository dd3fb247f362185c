#!/usr/bin/env bash
# Takes screenshots of the real program under Xvfb while the UPS simulator
# runs: both views in both languages, into docs/screenshots/.
# Usage: bash tools/screenshots.sh [BUILD_DIR]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
out="$repo/docs/screenshots"
mkdir -p "$out"
bash "$repo/tools/setup.sh" --demo

shoot() { # language-number suffix
  local lang=$1 suffix=$2
  local dir rc=0
  dir="$(mktemp -d)"
  printf '[Ports]\r\nCOM1=%s/ups-line\r\nCOM2=%s/none\r\n' "$dir" "$dir" > "$dir/platform.ini"
  printf '1,10,0,3,0,2,30,0,2,0,"",%s\r\n' "$lang" > "$dir/Kestrel.ini"
  "$build/bin/kestrel-upssim" --link "$dir/ups-line" < /dev/null > /dev/null &
  local sim=$!
  for _ in $(seq 50); do [ -e "$dir/ups-line" ] && break; sleep 0.1; done
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -e
    "$1" --program-folder "$2" & mon=$!
    if ! "$5" "$1" "$2" 30 "$mon"; then
      kill -TERM "$mon" 2>/dev/null; wait "$mon"; exit 1
    fi
    wid=$(xdotool search --sync --name "^Kestrel Monitor$" | head -n 1)
    import -window "$wid" "$3/main-bars-$4.png"
    # A double click on the bar view'"'"'s own background switches to the meters.
    xdotool mousemove --window "$wid" 8 150 click --repeat 2 --delay 80 1
    sleep 1
    import -window "$wid" "$3/main-meters-$4.png"
    kill -TERM "$mon"; wait "$mon"
  ' _ "$build/bin/kestrel-monitor" "$dir" "$out" "$suffix" "$repo/tools/wait-connected.sh" || rc=$?
  kill "$sim"; wait "$sim" 2>/dev/null || true
  rm -rf "$dir"
  return "$rc"
}

shoot 0 en
shoot 1 zh
echo "screenshots in $out"
