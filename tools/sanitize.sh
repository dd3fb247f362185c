#!/usr/bin/env bash
# Configures a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/,
# builds it and runs the whole suite there. Debug, so that assertions hold too.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DKESTREL_SANITIZE=ON -DKESTREL_WERROR=ON -DKESTREL_BENCH=OFF >/dev/null
cmake --build build-asan
# Stack traces for undefined behaviour; it and memory errors already fail the test that meets them.
# Leaks of the libraries themselves, listed in tests/lsan.supp, are not the program's.
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout 600
