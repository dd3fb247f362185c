#!/bin/bash
# lintian on both packages, with its information, pedantic and experimental tags: every tag it
# finds is either fixed or overridden, with the reason, in the package's lintian-overrides.
# usage: check-lintian.sh BUILD_DIR
set -euo pipefail
here=$(dirname "$0")
source "$here/../install/install-check-lib.sh"
requireTool lintian "Debian package lintian"
requireTool dpkg-shlibdeps "Debian package dpkg-dev"
source "$here/package-lib.sh"
makeDebs "$1"
# The tests' build is not compiled with the packaging's hardening flags: tools/package.sh passes
# dpkg-buildflags' and runs lintian on what it builds, without leaving these two out.
out=$(lintian --display-info --pedantic --display-experimental \
  --suppress-tags hardening-no-bindnow,hardening-no-fortify-functions \
  "$serviceDeb" "$desktopDeb" 2>&1 | grep -v '^running with root privileges' || true)
if [[ -n $out ]]; then
  echo "FAIL: lintian finds tags that are neither fixed nor overridden:
$out" >&2
  exit 1
fi
# An override whose tag no longer comes is stale: lintian says so (mismatched-override) above.
echo "lintian: no tags left on $(basename "$serviceDeb") $(basename "$desktopDeb")"
