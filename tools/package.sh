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

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DKESTREL_BENCH=OFF
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/*.deb)
bash "$root/tools/check-deb-depends.sh" "${debs[@]}"
ls "${debs[@]}"
