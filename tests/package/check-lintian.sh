#!/bin/bash
# lintian on both packages, with its pedantic and experimental tags: every tag it finds is either
# fixed or overridden, with the reason, in the package's lintian-overrides.
# usage: check-lintian.sh BUILD_DIR
set -euo pipefail
here=$(dirname "$0")
source "$here/../install/install-check-lib.sh"
requireTool lintian "Debian package lintian"
requireTool dpkg-shlibdeps "Debian package dpkg-dev"
source "$here/package-lib.sh"
makeDebs "$1"
out=$(lintian --pedantic --display-experimental --fail-on error,warning,info,pedantic \
  "$serviceDeb" "$desktopDeb" 2>&1 | grep -v '^running with root privileges' || true)
if [[ -n $out ]]; then
  echo "FAIL: lintian finds tags that are neither fixed nor overridden:
$out" >&2
  exit 1
fi
# An override whose tag no longer comes is stale: lintian says so (mismatched-override) above.
echo "lintian: no tags left on $(basename "$serviceDeb") $(basename "$desktopDeb")"
