#!/bin/bash
# The installed service unit as systemd reads it: `systemd-analyze verify` must accept it without
# a word (an unknown or misspelt setting is only a warning there). Exits 77 (skipped) where
# systemd-analyze is missing, but fails in CI (CI=true), where tools/setup.sh has installed it.
# usage: check-service-unit.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$1
cmake=${2:-cmake}
if ! command -v systemd-analyze >/dev/null; then
  missing="systemd-analyze is not installed (Debian package systemd; bash tools/setup.sh installs it)"
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: $missing, and CI=true: the test fails where it would skip elsewhere" >&2
    exit 1
  fi
  echo "SKIP: $missing"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
unit=$work/prefix/lib/systemd/system/kestrel-monitor.service
grep -qx "ExecStart=$work/prefix/lib/kestrel-monitor/kestrel-monitor-service --service" "$unit" ||
  { echo "FAIL: the unit does not start the installed service program" >&2; exit 1; }
out=$(systemd-analyze verify "$unit" 2>&1) || { echo "FAIL: systemd-analyze verify: $out" >&2; exit 1; }
if [[ -n $out ]]; then
  echo "FAIL: systemd-analyze verify warns: $out" >&2
  exit 1
fi
echo "service unit OK"
