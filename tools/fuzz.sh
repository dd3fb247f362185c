#!/usr/bin/env bash
# Runs every fuzz target at once for SECONDS (default 600), each on its own corpus in
# build/fuzz/<target>/ (grown from the seeds in tests/data/<target>-seeds, which are only
# read). A crash lands in build/fuzz/<target>/artifacts/; one worth keeping goes into the
# seeds, so the suite replays it from then on. Exits non-zero when any target crashed.
#   bash tools/fuzz.sh [SECONDS] [TARGET ...]     e.g. bash tools/fuzz.sh 60 fuzz_dialer
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
build=build

if [[ ! -f $build/build.ninja ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTREL_WERROR=ON >/dev/null
fi
if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[a-z_]*\): .*/\1/p' | grep -v _autogen | sort -u)
fi
[[ ${#targets[@]} -gt 0 ]] || { echo "fuzz: no fuzz targets (they need clang)" >&2; exit 1; }
ninja -C "$build" "${targets[@]}"

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' INT TERM
for t in "${targets[@]}"; do
  dir=$build/fuzz/$t
  mkdir -p "$dir/corpus" "$dir/artifacts"
  # A small quarantine, so that the RSS limit measures the target, not the freed memory
  # AddressSanitizer holds back. Allocation stacks cut to their caller: Qt's libraries keep no
  # frame pointers, so the fast unwinder takes their stack data (heap addresses among it) for
  # return addresses, and the sanitizer's store of stacks, which never shrinks, took a new one
  # at nearly every run (fuzz_netcommand: 400 MB in a minute). An artifact run by hand
  # (build/bin/<target> <file>) shows whole stacks.
  ASAN_OPTIONS=quarantine_size_mb=32:malloc_context_size=2 "$build/bin/$t" \
    -max_total_time="$seconds" \
    -rss_limit_mb=1024 -timeout=10 -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" "$dir/corpus" "tests/data/${t//_/-}-seeds" \
    >"$dir/log" 2>&1 &
  pids+=("$!")
done
echo "fuzz: ${#targets[@]} targets for ${seconds}s; logs in $build/fuzz/<target>/log"

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=CRASHED; status=1; fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz/$t/log" | tail -1)
  printf '%-22s %-8s %s execs, corpus %s files\n' "$t" "$result" "${execs:-?}" \
    "$(find "$build/fuzz/$t/corpus" -type f | wc -l)"
  [[ $result == ok ]] || ls "$build/fuzz/$t/artifacts/" | sed 's/^/    /'
done
exit $status
