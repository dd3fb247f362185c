#!/bin/sh
# Stands in for the power-off in the demo and the end-to-end tests: records the
# request instead of turning the computer off.
# Usage: poweroff-recorder.sh [LOG [ARG...]]
# Appends one line per call to LOG (default ~/kestrel-poweroff.log): the time (to the ms),
# "power-off requested" and, when there are any, the further arguments.
log="${1:-${HOME}/kestrel-poweroff.log}"
[ $# -gt 0 ] && shift
line="$(date '+%Y-%m-%d %H:%M:%S.%3N') power-off requested"
[ $# -gt 0 ] && line="$line: $*"
# One write per call, so concurrent calls never interleave within a line.
printf '%s\n' "$line" >> "$log"
