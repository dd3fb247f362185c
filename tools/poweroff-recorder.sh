#!/bin/sh
# Stands in for the power-off in the demo: records the request instead of
# turning the computer off.
log="${1:-${HOME}/kestrel-poweroff.log}"
printf '%s power-off requested\n' "$(date '+%Y-%m-%d %H:%M:%S')" >> "$log"
