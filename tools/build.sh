#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
# Configure quietly, but show everything when it fails.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B build -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTREL_WERROR=ON >"$log" 2>&1; then
  cat "$log" >&2
  echo "build: configuring with CMake failed (its output is above)" >&2
  exit 1
fi
cmake --build build
