# Shared by the scripts that run our server beside upsd (netserver-vs-upsd.sh,
# netserver-instructions.sh, rack-vs-upsd.sh), sourced.

# work: a temporary folder, removed at exit with every process whose pid is in pids, each
# ended by its pid and waited for.
work="$(mktemp -d)"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# CPU time in nanoseconds of every thread of the processes.
cpu_ns() {
  local total=0 p t
  for p in "$@"; do
    for t in /proc/"$p"/task/*/schedstat; do
      read -r run _ <"$t" && total=$((total + run))
    done
  done
  echo "$total"
}
