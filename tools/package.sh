#!/bin/bash
# Builds the Debian package kestrel-monitor_<version>_<arch>.deb into build-package/.
# usage: bash tools/package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DKESTREL_BENCH=OFF
ninja -C "$build"
(cd "$build" && cpack -G DEB)
ls "$build"/kestrel-monitor_*.deb
