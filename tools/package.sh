#!/bin/bash
# Builds the Debian packages kestrel-monitor-service_<version>_<arch>.deb (the service, for any
# machine) and kestrel-monitor_<version>_<arch>.deb (the desktop program, which depends on it)
# into BUILD_DIR (build-package/ by default), as the only .deb files there, and checks that each
# library their programs need is in their Depends.
# On a machine without them, installs what packaging needs (file, dpkg-dev) when run as root.
# usage: bash tools/package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}

# CPack reads each file's type with file; dpkg-shlibdeps (dpkg-dev) turns the libraries the
# programs link into Depends, and without it a package depends on nothing it links.
tools=(file:file dpkg-shlibdeps:dpkg-dev readelf:binutils)
missing=()
for entry in "${tools[@]}"; do
  type -P "${entry%%:*}" >/dev/null || missing+=("${entry#*:}")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) == 0 ]] && type -P apt-get >/dev/null; then
    echo "package.sh: installing what packaging needs: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends "${missing[@]}" ||
      { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; } || true
  fi
  for entry in "${tools[@]}"; do
    if ! type -P "${entry%%:*}" >/dev/null; then
      echo "package.sh: ${entry%%:*} is missing (Debian package ${entry#*:}). Packaging needs it" \
        "to put the libraries the programs link into the packages' Depends: without it a" \
        "package installs and then cannot start. Install it (sudo apt-get install" \
        "${entry#*:}, or sudo bash tools/setup.sh), then run package.sh again." >&2
      exit 1
    fi
  done
fi

# Compiled and linked with Debian's hardening flags (fortified functions, stack protector,
# read-only relocations, bind now), as Debian builds its packages.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(cd "$root" && dpkg-buildflags --get CPPFLAGS) $(cd "$root" && dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DKESTREL_BENCH=OFF "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags"
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/*.deb)
bash "$root/tools/check-deb-depends.sh" "${debs[@]}"
# The suite runs lintian on packages of its own build, which has no hardening flags; these are
# the ones to ship.
if type -P lintian >/dev/null; then
  tags=$(lintian --display-info --pedantic --display-experimental "${debs[@]}" 2>&1 |
    grep -v '^running with root privileges' || true)
  if [[ -n $tags ]]; then
    echo "package.sh: lintian finds tags that are neither fixed nor overridden:" >&2
    echo "$tags" >&2
    exit 1
  fi
  echo "lintian: no tags left"
else
  echo "package.sh: lintian is not installed, the packages are not checked by it"
fi
ls "${debs[@]}"
