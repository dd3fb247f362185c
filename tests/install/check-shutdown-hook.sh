#!/bin/bash
# The systemd-shutdown hook run by hand, with recorders in place of the serial write, the wait
# and the reboot: what it sends for each flag and each action. The flag's port is always a path
# in a temporary folder, so that not even the hook's own writer could reach a real line.
# usage: check-shutdown-hook.sh HOOK
set -uo pipefail
hook=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in writer sleeper rebooter; do
  printf '#!/bin/sh\necho %s "$@" >>"%s/calls"\n' "$tool" "$work" >"$work/$tool"
  chmod +x "$work/$tool"
done
printf '#!/bin/sh\necho "writer $*" >>"%s/calls"\nexit 1\n' "$work" >"$work/failing-writer"
chmod +x "$work/failing-writer"
writer=$work/writer

# kernel log lines FILE: each line's priority, "|" between them; a line not in the form the
# journal's kernel transport shows as ours is "bad".
kernel_levels() {
  sed -E 's/^<([0-9])>kestrel-monitor: [^ ].*$/\1/; t; s/.*/bad/' "$1" 2>/dev/null | paste -sd '|'
}

# case NAME ACTION FLAG WANT_EXIT WANT_CALLS WANT_KERNEL_LOG: FLAG is the flag file's text ("-":
# no flag); the calls are the recorders' lines in order, "|" between them, the kernel log what
# kernel_levels gives. %P is the flag's port.
case_() {
  local name=$1 action=$2 flag=$3 wantExit=$4 want=$5 wantKernel=$6 code=0
  local dir=$work/$name port=$work/$name/ttyUPS
  mkdir -p "$dir"
  : >"$port"
  rm -f "$work/calls"
  [[ $flag == - ]] || printf '%b' "${flag//%P/$port}" >"$dir/ups-switch-off"
  KESTREL_SHUTDOWN_FLAG_DIR=$dir KESTREL_SHUTDOWN_WRITER=$writer \
    KESTREL_SHUTDOWN_SLEEP=$work/sleeper KESTREL_SHUTDOWN_REBOOT=$work/rebooter \
    KESTREL_SHUTDOWN_KMSG=$dir/kmsg sh "$hook" "$action" 2>"$dir/stderr" || code=$?
  local got kernel
  got=$(paste -sd '|' "$work/calls" 2>/dev/null || true)
  kernel=$(kernel_levels "$dir/kmsg")
  [[ $code == "$wantExit" ]] || fail "$name: exits $code, not $wantExit ($(cat "$dir/stderr"))"
  [[ $got == "${want//%P/$port}" ]] || fail "$name: calls '$got', not '${want//%P/$port}'"
  [[ $kernel == "$wantKernel" ]] ||
    fail "$name: kernel log '$kernel', not '$wantKernel' ($(cat "$dir/kmsg" 2>/dev/null))"
}

# The switch-off sent is a notice, the reboot after the power race a warning, a flag that is
# not obeyed an error.
case_ "half-minute switch-off at power-off" poweroff 'command=S.5\nport=%P\n' 0 \
  "writer %P S.5|sleeper 45|rebooter" "5|4"
case_ "minutes with a leading zero at halt" halt 'command=S08\nport=%P\n' 0 \
  "writer %P S08|sleeper 495|rebooter" "5|4"
case_ "half a minute, back with mains" poweroff 'command=S.5R0003\nport=%P\n' 0 \
  "writer %P S.5R0003|sleeper 45|rebooter" "5|4"
case_ "minutes, back with mains" poweroff 'command=S10R0001\nport=%P\n' 0 \
  "writer %P S10R0001|sleeper 615|rebooter" "5|4"
case_ "a return of three digits" poweroff 'command=S.5R003\nport=%P\n' 1 "" "3"
case_ "a return with more after it" poweroff 'command=S01R0001; reboot\nport=%P\n' 1 "" "3"
case_ "no flag" poweroff - 0 "" ""
case_ "a reboot leaves the UPS alone" reboot 'command=S.5\nport=%P\n' 0 "" ""
case_ "kexec leaves the UPS alone" kexec 'command=S01\nport=%P\n' 0 "" ""
case_ "a flag with something else than a switch-off" poweroff 'command=TL\nport=%P\n' 1 "" "3"
case_ "a flag with a shell command" poweroff 'command=S.5; reboot\nport=%P\n' 1 "" "3"
case_ "an empty flag" poweroff '' 1 "" "3"
writer=$work/failing-writer
case_ "the write fails: no wait, no reboot" poweroff 'command=S.5\nport=%P\n' 1 \
  "writer %P S.5" ""

# sleep_case NAME STAGE SLEEP ACTION FLAG WANT_EXIT WANT_CALLS WANT_KERNEL_LOG WANT_LEFT: the hook
# as systemd-sleep runs it (STAGE and SLEEP its arguments, ACTION its SYSTEMD_SLEEP_ACTION, "-"
# for none), with FLAG as the sleep flag's text ("-": none) and, always, a shutdown flag beside it
# that a sleep must never send. WANT_LEFT says whether the sleep flag is still there after.
sleep_case() {
  local name=$1 stage=$2 sleep=$3 action=$4 flag=$5 wantExit=$6 want=$7 wantKernel=$8
  local wantLeft=$9 code=0 dir=$work/$1 port=$work/$1/ttyUPS
  mkdir -p "$dir"
  : >"$port"
  rm -f "$work/calls"
  printf 'command=S09\nport=%s\n' "$port" >"$dir/ups-switch-off"
  [[ $flag == - ]] || printf '%b' "${flag//%P/$port}" >"$dir/ups-switch-off-sleep"
  local vars=(KESTREL_SHUTDOWN_FLAG_DIR="$dir" KESTREL_SHUTDOWN_WRITER="$writer"
    KESTREL_SHUTDOWN_SLEEP="$work/sleeper" KESTREL_SHUTDOWN_REBOOT="$work/rebooter"
    KESTREL_SHUTDOWN_KMSG="$dir/kmsg")
  [[ $action == - ]] || vars+=(SYSTEMD_SLEEP_ACTION="$action")
  env -u SYSTEMD_SLEEP_ACTION "${vars[@]}" sh "$hook" "$stage" "$sleep" 2>"$dir/stderr" || code=$?
  local got kernel left=no
  got=$(paste -sd '|' "$work/calls" 2>/dev/null || true)
  kernel=$(kernel_levels "$dir/kmsg")
  [[ -e $dir/ups-switch-off-sleep ]] && left=yes
  [[ $code == "$wantExit" ]] || fail "$name: exits $code, not $wantExit ($(cat "$dir/stderr"))"
  [[ $got == "${want//%P/$port}" ]] || fail "$name: calls '$got', not '${want//%P/$port}'"
  [[ $kernel == "$wantKernel" ]] ||
    fail "$name: kernel log '$kernel', not '$wantKernel' ($(cat "$dir/kmsg" 2>/dev/null))"
  [[ $left == "$wantLeft" ]] || fail "$name: sleep flag left: $left, not $wantLeft"
  [[ -e $dir/ups-switch-off ]] || fail "$name: the shutdown flag was removed"
}

# The switch-off goes out as the sleep the outage asked for begins, once, and never waits or
# reboots: the machine must go on writing its image.
writer=$work/writer
sleep_case "hibernate asked for, at its start" pre hibernate - 'command=S.5\nport=%P\nsleep=hibernate\n' \
  0 "writer %P S.5" "5" no
sleep_case "hybrid-sleep asked for, at its start" pre hybrid-sleep - \
  'command=S02\nport=%P\nsleep=hybrid-sleep\n' 0 "writer %P S02" "5" no
sleep_case "suspend-then-hibernate: not while it only suspends" pre suspend-then-hibernate suspend \
  'command=S.5\nport=%P\nsleep=suspend-then-hibernate\n' 0 "" "" yes
sleep_case "suspend-then-hibernate: at its hibernate" pre suspend-then-hibernate hibernate \
  'command=S.5\nport=%P\nsleep=suspend-then-hibernate\n' 0 "writer %P S.5" "5" no
# A user's own sleep: no flag, or one for another sleep.
sleep_case "a user's hibernate with no flag" pre hibernate - - 0 "" "" no
sleep_case "a user's suspend while a hibernate's flag waits" pre suspend - \
  'command=S.5\nport=%P\nsleep=hibernate\n' 0 "" "" yes
sleep_case "a flag for another sleep" pre hibernate - \
  'command=S.5\nport=%P\nsleep=hybrid-sleep\n' 0 "" "" yes
sleep_case "a flag that names no sleep" pre hibernate - 'command=S.5\nport=%P\n' 0 "" "" yes
sleep_case "the wake clears a flag the sleep left" post hibernate - \
  'command=S.5\nport=%P\nsleep=hibernate\n' 0 "" "" no
sleep_case "a sleep flag with a shell command: refused, and gone" pre hibernate - \
  'command=S.5; reboot\nport=%P\nsleep=hibernate\n' 1 "" "3" no
writer=$work/failing-writer
sleep_case "the sleep's write fails: gone all the same" pre hibernate - \
  'command=S.5\nport=%P\nsleep=hibernate\n' 1 "writer %P S.5" "" no

# The hook's own writer: a port that is not a character device is refused, and stays untouched.
dir=$work/own-writer
mkdir -p "$dir"
printf 'untouched' >"$dir/ttyUPS"
printf 'command=S.5\nport=%s\n' "$dir/ttyUPS" >"$dir/ups-switch-off"
code=0
KESTREL_SHUTDOWN_FLAG_DIR=$dir KESTREL_SHUTDOWN_SLEEP=$work/sleeper \
  KESTREL_SHUTDOWN_REBOOT=$work/rebooter KESTREL_SHUTDOWN_KMSG=$dir/kmsg \
  sh "$hook" poweroff 2>"$dir/stderr" || code=$?
[[ $code == 1 ]] || fail "own writer on a plain file: exits $code"
[[ $(cat "$dir/ttyUPS") == untouched ]] || fail "own writer wrote into a plain file"
grep -q '^<3>kestrel-monitor: .*not a serial device' "$dir/kmsg" ||
  fail "own writer: no kernel log line ($(cat "$dir/kmsg" 2>/dev/null))"

# A kernel log that cannot be written (no /dev/kmsg in a container, say) stops nothing.
dir=$work/no-kernel-log
mkdir -p "$dir"
: >"$dir/ttyUPS"
printf 'command=S.5\nport=%s\n' "$dir/ttyUPS" >"$dir/ups-switch-off"
rm -f "$work/calls"
code=0
KESTREL_SHUTDOWN_FLAG_DIR=$dir KESTREL_SHUTDOWN_WRITER=$work/writer \
  KESTREL_SHUTDOWN_SLEEP=$work/sleeper KESTREL_SHUTDOWN_REBOOT=$work/rebooter \
  KESTREL_SHUTDOWN_KMSG=$dir/no-such-folder/kmsg sh "$hook" poweroff 2>"$dir/stderr" || code=$?
[[ $code == 0 && $(paste -sd '|' "$work/calls") == "writer $dir/ttyUPS S.5|sleeper 45|rebooter" ]] ||
  fail "no kernel log: exits $code, calls '$(paste -sd '|' "$work/calls")'"
[[ $(cat "$dir/stderr") == *"UPS told to switch off"* ]] || fail "no kernel log: nothing on stderr"

[[ $failures == 0 ]] || exit 1
echo "shutdown hook OK"
