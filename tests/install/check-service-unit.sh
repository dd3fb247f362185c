#!/bin/bash
# The installed service unit as systemd reads it: `systemd-analyze verify` must accept it without
# a word (an unknown or misspelt setting is only a warning there). Exits 77 (skipped) where
# systemd-analyze is missing, but fails in CI (CI=true), where tools/setup.sh has installed it.
# usage: check-service-unit.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$1
cmake=${2:-cmake}
source "$(dirname "$0")/install-check-lib.sh"
requireTool systemd-analyze "Debian package systemd"
installBuild "$build" "$cmake"
unit=$prefix/lib/systemd/system/kestrel-monitor.service
grep -qx "ExecStart=$work/prefix/lib/kestrel-monitor/kestrel-monitor-service --service" "$unit" ||
  { echo "FAIL: the unit does not start the installed service program" >&2; exit 1; }
# The manual pages the unit's Documentation= names are the installed ones.
out=$(MANPATH=$prefix/share/man systemd-analyze verify "$unit" 2>&1) ||
  { echo "FAIL: systemd-analyze verify: $out" >&2; exit 1; }
if [[ -n $out ]]; then
  echo "FAIL: systemd-analyze verify warns: $out" >&2
  exit 1
fi
echo "service unit OK"
