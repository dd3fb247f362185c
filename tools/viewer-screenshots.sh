#!/usr/bin/env bash
# Pictures of the log viewer and the calendar, into docs/screenshots/ (or OUT_DIR): the windows
# under Xvfb with a window manager, as on a desktop, so that the log's tooltip shows too.
# Usage: bash tools/viewer-screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
out="${2:-$repo/docs/screenshots}"
mkdir -p "$out"
bash "$repo/tools/setup.sh" --screenshots

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -e
  ready=$(mktemp -u)
  openbox --sm-disable --startup "touch $ready" 2>/dev/null & wm=$!
  for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.1; done
  rm -f "$ready"
  rc=0
  QT_QPA_PLATFORM=xcb "$1" "$2" records || rc=$?
  kill "$wm"; wait "$wm" 2>/dev/null || true
  exit "$rc"
' _ "$build/bin/windowshot" "$out"
echo "screenshots in $out"
