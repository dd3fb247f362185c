#!/usr/bin/env bash
# Waits until the running monitor of a program folder shows the UPS connected
# (lblConnect: Conn) and its information read, by polling its --status query.
# Usage: wait-connected.sh MONITOR PROGRAM_FOLDER [SECONDS [PID]]
# With PID, gives up at once when that process (the monitor) has ended.
# Exit 0 when connected, 1 on time-out or when the monitor ended.
set -uo pipefail
monitor=$1 folder=$2 limit=${3:-30} pid=${4:-}

connected() {
  # The caption is "Conn" in English and 已连接 in Chinese; blue in both.
  grep -qx -e 'lblConnect: Conn' -e 'lblConnect: 已连接' <<<"$1" &&
    grep -qx 'lblConnect.color: blue' <<<"$1" &&
    ! grep -qx 'Label7(1): UnKnown' <<<"$1"
}

deadline=$((SECONDS + limit))
status=""
while :; do
  status="$("$monitor" --status --program-folder "$folder" 2>&1)"
  if connected "$status"; then
    exit 0
  fi
  if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
    echo "wait-connected: the monitor ended before it showed the UPS connected" >&2
    exit 1
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "wait-connected: the monitor did not show the UPS connected within ${limit} s;" \
      "it shows: $(grep -E '^lblConnect(\.color)?:|^Label7\(1\):|^kestrel-monitor:' <<<"$status" | tr '\n' ' ')" >&2
    exit 1
  fi
  sleep 0.5
done
