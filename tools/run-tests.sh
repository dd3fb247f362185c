#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
# Most tests wait on the clock (the simulators' polls, the countdowns) and use little processor
# time, so at least eight run at once even on two cores; the g++ check takes what is left over,
# below their priority.
jobs="$(nproc)"
if ((jobs < 8)); then
  jobs=8
fi
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300
