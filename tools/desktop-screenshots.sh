#!/usr/bin/env bash
# Pictures of the desktop companions in both languages, into docs/screenshots/: the
# History window and the tray menu rendered offscreen, and a notification as a real
# notification service shows it under Xvfb on a session bus of its own (mains failed, and
# the shutdown's notice while the application closer waits for an editor).
# Usage: bash tools/desktop-screenshots.sh [BUILD_DIR]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
out="$repo/docs/screenshots"
mkdir -p "$out"
bash "$repo/tools/setup.sh" --screenshots

for lang in 0 1; do
  suffix=en; [ "$lang" -eq 1 ] && suffix=zh
  QT_QPA_PLATFORM=offscreen "$build/bin/desktopshot" history "$out/history-$suffix.png" "$lang"
  QT_QPA_PLATFORM=offscreen "$build/bin/desktopshot" tray "$out/tray-menu-$suffix.png" "$lang"
  for mode in notify notify-waiting; do
    shot=notification; [ "$mode" = notify-waiting ] && shot=notification-waiting
    xvfb-run -a -s "-screen 0 800x300x24" bash -c '
      set -e
      bus=$(mktemp)
      dbus-daemon --session --nofork --nopidfile --print-address > "$bus" & daemon=$!
      for _ in $(seq 50); do [ -s "$bus" ] && break; sleep 0.1; done
      export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$bus")
      /usr/lib/notification-daemon/notification-daemon & server=$!
      for _ in $(seq 50); do
        dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q true && break
        sleep 0.1
      done
      rc=0
      QT_QPA_PLATFORM=offscreen "$1" "$4" "$2" || rc=$?
      sleep 1
      [ "$rc" -eq 0 ] && import -window root -trim "$3"
      kill "$server" "$daemon"; wait "$server" "$daemon" 2>/dev/null || true
      rm -f "$bus"
      exit "$rc"
    ' _ "$build/bin/desktopshot" "$lang" "$out/$shot-$suffix.png" "$mode"
  done
done
