#!/bin/bash
# The service under a real systemd: boots a Debian 12 system container (systemd, D-Bus, polkit,
# logind) with systemd-nspawn, installs the built packages in it, binds a pseudo-terminal of the
# host, where the UPS simulator runs, in as the UPS line, and drives the service there:
#   restart     systemctl restart during an outage: the countdown goes on, not from full;
#   refused     the polkit rule moved away: the refusal is logged, asked again, mains back seen;
#   journal     the service's lines at their priorities, under one identifier;
#   power-off   a mains failure: the container powers off, and the UPS hears its switch-off last.
# One boot serves them all; the power-off comes last, as it ends the container.
#
# usage: bash tools/systemd-e2e.sh BUILD_DIR [DEB_DIR]
#   BUILD_DIR  a build of this project: its bin/kestrel-upssim plays the UPS on the host.
#   DEB_DIR    the .deb files to install, as tools/package.sh writes them (build-package/);
#              without it, BUILD_DIR's packages are made with cpack into BUILD_DIR/systemd-e2e.
# Exits 0 when every case passed, 1 when one failed, 77 (skipped) on a machine that cannot boot
# a container (not root, no cgroups to give it). A missing tool that tools/setup.sh installs is a
# skip too, except under CI=true, where it fails.
#
# The Debian root is made once per machine, by debootstrap, and kept as a tarball in
# $KESTREL_TEST_CACHE (default /var/cache/kestrel-monitor-tests), with a second tarball per set
# of the packages' dependencies, so that a run needs no network once both are there.
#
# The host is left as it was: the container runs in a private network, its root in a temporary
# folder; the cgroup folders made for it and nspawn's entries under /run/systemd/nspawn are
# removed. Before any case that could power off, the commands are checked to reach the container
# (its PID 1 is systemd, it has /run/systemd/container): a power-off is only ever asked of the
# container's own logind, by the service running there.
set -uo pipefail

usage() {
  echo "usage: bash tools/systemd-e2e.sh BUILD_DIR [DEB_DIR]" >&2
  exit 2
}
[[ $# -ge 1 && $# -le 2 ]] || usage
build=$(cd "$1" 2>/dev/null && pwd) || { echo "systemd-e2e: no build folder '$1'" >&2; exit 2; }
deb_dir=${2:-}
cache=${KESTREL_TEST_CACHE:-/var/cache/kestrel-monitor-tests}
suite=bookworm
name=kestrel-e2e-$$

skip() {
  echo "SKIP: this machine cannot boot a test container: $*"
  exit 77
}
die() {
  echo "FAIL: $*" >&2
  exit 1
}
# fail, and requireTool: a skip, or under CI=true a failure, as for the install checks.
# shellcheck source=tests/install/install-check-lib.sh
source "$(dirname "$0")/../tests/install/install-check-lib.sh"

# --- Can this machine boot one? ---------------------------------------------------------------
[[ $(id -u) == 0 ]] || skip "it needs root (systemd-nspawn, debootstrap, cgroups)"
# The container's systemd needs cgroups of its own: a hybrid host (a named systemd hierarchy and
# cgroup2 beside it, as these machines are) or a cgroup2 one.
if [[ -d /sys/fs/cgroup/systemd && -f /sys/fs/cgroup/unified/cgroup.procs ]]; then
  cgroup_parents=(/sys/fs/cgroup/systemd /sys/fs/cgroup/unified)
elif [[ -f /sys/fs/cgroup/cgroup.controllers ]]; then
  cgroup_parents=(/sys/fs/cgroup)
else
  skip "no systemd or cgroup2 hierarchy under /sys/fs/cgroup"
fi
for parent in "${cgroup_parents[@]}"; do
  mkdir "$parent/$name.probe" 2>/dev/null || skip "cannot make a cgroup in $parent"
  rmdir "$parent/$name.probe"
done
requireTool systemd-nspawn "Debian package systemd-container"
requireTool debootstrap "Debian package debootstrap"
requireTool nsenter "Debian package util-linux"
requireTool python3 "Debian package python3"
requireTool cpack "Debian package cmake"
upssim=$build/bin/kestrel-upssim
[[ -x $upssim ]] || die "no simulator at $upssim: build the project first"

now_ms() { date +%s%3N; }
secs_since() { # MS: seconds since then, to the tenth
  local d=$(($(now_ms) - $1))
  printf '%d.%d' $((d / 1000)) $((d % 1000 / 100))
}
run_start=$(now_ms)

# --- The packages ------------------------------------------------------------------------------
if [[ -z $deb_dir ]]; then
  deb_dir=$build/systemd-e2e/debs
  rm -rf "$deb_dir"
  mkdir -p "$deb_dir"
  cpack --config "$build/CPackConfig.cmake" -B "$deb_dir" >"$build/systemd-e2e/cpack.log" 2>&1 ||
    { cat "$build/systemd-e2e/cpack.log" >&2; die "cpack could not package the build"; }
fi
debs=("$deb_dir"/*.deb)
[[ -f ${debs[0]} ]] || die "no .deb files in $deb_dir"
echo "packages: ${debs[*]##*/}"

# --- Leaving the host as it was ------------------------------------------------------------------
work=$(mktemp -d /var/tmp/kestrel-systemd-e2e.XXXXXX)
fresh=
nspawn_pid=
sim_pid=
had_nspawn_run=0
[[ -e /run/systemd/nspawn ]] && had_nspawn_run=1
# Other sessions on this machine may mount and make cgroups meanwhile: what is checked at the end
# is only what is this run's.
our_mounts() { grep -F -e "$work" -e "$name" /proc/self/mountinfo; }
cleanup() {
  local code=$?
  if [[ -n $nspawn_pid ]] && kill -0 "$nspawn_pid" 2>/dev/null; then
    # nspawn stops the container in order on SIGTERM; SIGKILL if it takes too long.
    kill -TERM "$nspawn_pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$nspawn_pid" 2>/dev/null
    wait "$nspawn_pid" 2>/dev/null
  fi
  [[ -n $sim_pid ]] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  local parent
  for parent in "${cgroup_parents[@]}"; do
    [[ -d $parent/$name ]] && find "$parent/$name" -depth -type d -exec rmdir {} + 2>/dev/null
  done
  rm -rf "/run/systemd/nspawn/propagate/$name" "/run/systemd/nspawn/locks/"*"$name"* 2>/dev/null
  if [[ $had_nspawn_run == 0 ]]; then
    rmdir /run/systemd/nspawn/propagate /run/systemd/nspawn/locks /run/systemd/nspawn 2>/dev/null
  fi
  # What was left, and what was not removed, is said; the test fails with it.
  local left=
  for parent in "${cgroup_parents[@]}"; do
    [[ ! -e $parent/$name ]] || left+=" $parent/$name"
  done
  [[ -z $(our_mounts) ]] || left+=" mounts: $(our_mounts | cut -d' ' -f5 | paste -sd ' ')"
  [[ ! -e /run/systemd/nspawn/propagate/$name ]] || left+=" /run/systemd/nspawn/propagate/$name"
  if [[ -n $left ]]; then
    echo "FAIL: the host was not left as it was:$left" >&2
    code=1
  fi
  if [[ $code != 0 && -f $work/console.log ]]; then
    echo "--- the container's console (last lines)" >&2
    tail -n 40 "$work/console.log" >&2
  fi
  rm -rf "$work" ${fresh:+"$fresh"} ${base:+"$base.tmp"} ${with_deps:+"$with_deps.tmp"}
  echo "whole run: $(secs_since "$run_start") s"
  exit "$code"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# --- The root, from the cache -----------------------------------------------------------------
# zstd where the machine has it (it unpacks the root in a second); gzip is everywhere.
if command -v zstd >/dev/null; then
  pack=--zstd packed=tar.zst
else
  pack=--gzip packed=tar.gz
fi
mkdir -p "$cache"
exec {lock}>"$cache/lock"
flock "$lock"
base=$cache/$suite-systemd.$packed
if [[ ! -f $base ]]; then
  # The host's own package source, so that the container reaches the same one.
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
  [[ -n $mirror ]] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
  [[ -n $mirror ]] || die "no package source in /etc/apt to debootstrap from"
  echo "debootstrap of $suite from $mirror into the cache (once per machine)"
  t=$(now_ms)
  fresh=$(mktemp -d /var/tmp/kestrel-debootstrap.XXXXXX)
  if ! debootstrap --include=systemd,systemd-sysv,dbus,polkitd,libpam-systemd "$suite" \
    "$fresh/root" "$mirror" >"$fresh/debootstrap.log" 2>&1; then
    tail -n 20 "$fresh/debootstrap.log" >&2
    die "debootstrap failed"
  fi
  cp -a /etc/apt/. "$fresh/root/etc/apt/"
  rm -f "$fresh/root/etc/apt/sources.list"
  [[ -n $(ls "$fresh/root/etc/apt/sources.list.d/") ]] || cp /etc/apt/sources.list "$fresh/root/etc/apt/"
  tar -C "$fresh/root" "$pack" -cf "$base.tmp" . || die "could not write $base"
  mv "$base.tmp" "$base"
  rm -rf "$fresh"
  fresh=
  echo "debootstrap and cache: $(secs_since "$t") s"
fi
# The packages' dependencies, installed once per set of them; less those on each other, which
# dpkg takes from the files.
depends=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package Pre-Depends Depends; done |
  python3 -c '
import re, sys
ours, clauses, fields = set(), [], []
for line in sys.stdin:
    if line[:1].isspace() and fields:
        fields[-1][1] += line
    else:
        fields.append(list(line.partition(":")[::2]))
for field, value in fields:
    if field == "Package":
        ours.add(value.strip())
    else:
        clauses += [c.strip() for c in value.split(",") if c.strip()]
names = lambda c: {re.split(r"[ (:]", a.strip())[0] for a in c.split("|")}
print(", ".join(dict.fromkeys(c for c in clauses if not names(c) & ours)))
') || die "cannot read the packages' dependencies"
key=$(printf '%s\n%s\n' "$(stat -c %Y "$base")" "$depends" | sha256sum | cut -c1-16)
with_deps=$cache/$suite-systemd-deps-$key.$packed
root=$work/root
mkdir "$root"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }
t=$(now_ms)
if [[ ! -f $with_deps ]]; then
  echo "installing the packages' dependencies into the cache (once per set of them)"
  tar -C "$root" "$pack" -xf "$base" || die "could not unpack $base"
  { in_root apt-get update -q && in_root apt-get satisfy -y -q --no-install-recommends "$depends" &&
    in_root apt-get clean; } >"$work/apt.log" 2>&1 ||
    { tail -n 20 "$work/apt.log" >&2; die "apt-get could not install the dependencies"; }
  tar -C "$root" "$pack" -cf "$with_deps.tmp" . || die "could not write $with_deps"
  mv "$with_deps.tmp" "$with_deps"
else
  tar -C "$root" "$pack" -xf "$with_deps" || die "could not unpack $with_deps"
fi
# The three sets used last are kept (branches before and after a change to the packages).
touch "$with_deps"
find "$cache" -maxdepth 1 -name "$suite-systemd-deps-*.$packed" -printf '%T@ %p\n' | sort -rn |
  tail -n +4 | cut -d' ' -f2- | xargs -r rm -f
flock -u "$lock"
echo "root ready: $(secs_since "$t") s"

# --- The packages in the root, and the service set up on the UPS line --------------------------
copies=()
for deb in "${debs[@]}"; do
  cp "$deb" "$root/tmp/"
  copies+=("/tmp/${deb##*/}")
done
in_root dpkg -i "${copies[@]}" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; die "dpkg could not install the packages"; }
service_exe=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$root/lib/systemd/system/kestrel-monitor.service")
[[ -n $service_exe && -x $root$service_exe ]] || die "the installed unit starts no program"
printf '[Ports]\nCOM1=/dev/ttyUPS\n' >"$root/etc/kestrel-monitor/platform.ini"
# settings BATTERY_SECONDS: COM1, that battery time, 2 s once low, no warning, S.5, no dialling.
settings() {
  printf '1,0,%d,0,2,0,0,0,1,0,"",0\r\n' "$1" >"$root/var/lib/kestrel-monitor/Kestrel.ini"
}
settings 40
mkdir -p "$root/etc/systemd/system/kestrel-monitor.service.d"
# A refused power-off is asked again every 2 s here, not every 30 s.
printf '[Service]\nEnvironment=KESTREL_POWER_OFF_RETRY_MS=2000\n' \
  >"$root/etc/systemd/system/kestrel-monitor.service.d/e2e.conf"
in_root systemctl enable kestrel-monitor.service >/dev/null 2>&1 || die "systemctl enable failed"
# A journal kept on disk, read from the host once the container has powered off.
mkdir -p "$root/var/log/journal"
# The UPS cutting the power while the shutdown hook waits for it: the hook goes no further, and
# systemd-shutdown powers off. It says on the console what wait the hook had begun.
mkdir -p "$root/usr/local/lib/kestrel-e2e"
cat >"$root/usr/local/lib/kestrel-e2e/ups-cuts-power" <<'EOF'
#!/bin/sh
echo "kestrel-e2e: the UPS cuts the power during the hook's wait of $1 s" >/dev/console
kill -KILL "$PPID"
EOF
chmod 755 "$root/usr/local/lib/kestrel-e2e/ups-cuts-power"
dialout=$(awk -F: '$1 == "dialout" { print $3 }' "$root/etc/group")

# --- The UPS on the host ---------------------------------------------------------------------
mkfifo "$work/sim.in"
"$upssim" --log "$work/sim.log" <"$work/sim.in" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec {sim}>"$work/sim.in"
for _ in $(seq 50); do [[ -s $work/sim.out ]] && break; sleep 0.1; done
pty=$(head -n 1 "$work/sim.out")
[[ -c $pty ]] || die "the simulator gave no terminal ($(cat "$work/sim.err"))"
# The service's user reaches it through group dialout, as a serial port.
chgrp "$dialout" "$pty" || die "cannot hand $pty to group dialout"
chmod 660 "$pty" || die "cannot hand $pty to group dialout"
sim_event() { echo "$1" >&"$sim"; }
# The commands the UPS received, one a line, as logged ("Q1\r").
sim_received() { sed -n 's/^[^ ]* RX //p' "$work/sim.log"; }

# --- The container ------------------------------------------------------------------------------
boot() {
  (
    for parent in "${cgroup_parents[@]}"; do
      mkdir -p "$parent/$name" && echo "$BASHPID" >"$parent/$name/cgroup.procs" || exit 1
    done
    exec systemd-nspawn -q -D "$root" -M "$name" -b --register=no --keep-unit --private-network \
      --bind="$pty:/dev/ttyUPS" --setenv=KESTREL_SHUTDOWN_SLEEP=/usr/local/lib/kestrel-e2e/ups-cuts-power
  ) </dev/null >"$work/console.log" 2>&1 &
  nspawn_pid=$!
  leader=
  for _ in $(seq 100); do
    leader=$(cat /proc/"$nspawn_pid"/task/*/children 2>/dev/null | awk '{ print $1 }')
    [[ -n $leader && $(cat /proc/"$leader"/comm 2>/dev/null) == systemd ]] && return 0
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.1
  done
  die "systemd-nspawn did not start the container's systemd"
}
inside() {
  nsenter -t "$leader" -m -u -i -n -p -C --root --wdns=/ \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"
}
# Before anything that can power off: the commands reach the container, not this machine.
check_inside() {
  if [[ $(readlink "/proc/$leader/ns/pid") == "$(readlink /proc/self/ns/pid)" ]] ||
    [[ $(inside cat /proc/1/comm) != systemd ]] || ! inside test -e /run/systemd/container; then
    die "commands do not reach the container: nothing that could power off is run"
  fi
}
# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_for() {
  local limit=$(($(now_ms) + $1 * 1000)) what=$2
  shift 2
  until "$@"; do
    if (($(now_ms) > limit)); then
      fail "$what: not within the time"
      return 1
    fi
    sleep 0.2
  done
}
status() { inside "$service_exe" --status 2>/dev/null; }
status_is() { status | grep -qx "$1"; }
countdown() { status | sed -n 's/^CountdownSeconds: //p'; }
mains_failed() { status_is 'lblAc: Fail'; }
mains_normal() { ! mains_failed && status_is 'lblAc: .*'; }
connected() { status_is 'lblConnect: Conn'; }
# counting_from MAX: mains failed and the countdown between 1 and MAX s, in $c.
counting_from() { mains_failed && c=$(countdown) && ((c > 0 && c <= $1)); }
journal_has() { inside journalctl -q -u kestrel-monitor -o cat | grep -qF -- "$1"; }

t=$(now_ms)
boot
# Until its bus is up systemctl gives nothing; then "starting", and at the end "running".
booted() {
  state=$(inside systemctl is-system-running 2>/dev/null)
  [[ $state == running || $state == degraded ]]
}
state=
wait_for 60 "the container's boot" booted || die "the container's systemd is '$state'"
# Another unit of the container failing is the machine's business; the service's is ours.
if [[ $state == degraded ]]; then
  failed_units=$(inside systemctl --failed --no-legend --plain | cut -d' ' -f1 | paste -sd ' ')
  echo "note: units failed in the container: $failed_units"
  [[ " $failed_units " != *" kestrel-monitor.service "* ]] || fail "the service failed at boot"
fi
check_inside
wait_for 20 "the service reads the UPS" connected || die "the service never read the UPS"
echo "boot, until the service reads the UPS: $(secs_since "$t") s"

# --- restart -------------------------------------------------------------------------------
t=$(now_ms)
sim_event mains-fail
# A few seconds into the 40, so that starting from full shows.
wait_for 20 "restart: the countdown under way" counting_from 36 || die "restart: no countdown"
before=$c
since=$(now_ms)
check_inside
inside systemctl restart kestrel-monitor.service || fail "restart: systemctl restart failed"
c=0
wait_for 20 "restart: the countdown after the restart" counting_from 40
after=$c
expected=$((before - ($(now_ms) - since) / 1000))
# The status is read a little before and after the times taken: 2 s either way. A count from
# full would show 38 s or more, beyond it.
((after >= expected - 3 && after <= expected + 2)) ||
  fail "restart: $before s left before, $after s after, $expected s expected"
journal_has "Signal 15 during a countdown (" || fail "restart: the stop's warning is not in the journal"
inside journalctl -q -u kestrel-monitor -o cat | grep -q '^The outage that began at .* s of battery time left$' ||
  fail "restart: the journal does not say the outage was taken up again"
sim_event mains-normal
wait_for 20 "restart: mains back" mains_normal
echo "case restart: $(secs_since "$t") s ($before s left at the restart, $after s after it)"

# --- refused ---------------------------------------------------------------------------------
t=$(now_ms)
rule=/usr/share/polkit-1/rules.d/50-kestrel-monitor.rules
check_inside
inside mv "$rule" /root/ || die "refused: cannot move the rule away"
inside systemctl restart polkit.service || die "refused: polkit does not start again"
settings 3
inside systemctl restart kestrel-monitor.service || fail "refused: systemctl restart failed"
wait_for 20 "refused: the service reads the UPS" connected
# Every power-off asked of logind, as the system bus carries it.
# shellcheck disable=SC2016 # $$ is the shell's inside
inside sh -c 'echo $$ >/run/e2e-dbus-monitor.pid; exec dbus-monitor --system \
  "type=method_call,interface=org.freedesktop.login1.Manager,member=PowerOff"' >"$work/poweroffs" 2>&1 &
monitor_nsenter=$!
sleep 0.5
asked() { grep -c 'member=PowerOff' "$work/poweroffs"; }
asked_once() { (($(asked) >= 1)); }
asked_again() { (($(asked) >= 2)); }
back_and_idle() { mains_normal && status_is "ShutdownPhase: idle"; }
check_inside
sim_event mains-fail
wait_for 30 "refused: the power-off asked" asked_once
polls=$(sim_received | grep -c '^Q1')
wait_for 10 "refused: the power-off asked again" asked_again
journal_has "Power-off refused: " || fail "refused: no refusal in the journal"
status_is 'ShutdownPhase: refused' || fail "refused: the phase is not 'refused': $(status | grep Phase)"
(($(sim_received | grep -c '^Q1') > polls)) || fail "refused: the UPS is no longer read"
sim_received | grep -q '^S' && fail "refused: the UPS was told to switch off"
sim_event mains-normal
wait_for 20 "refused: mains back seen" back_and_idle
journal_has "Mains is normal: the refused power-off is not asked for again" ||
  fail "refused: mains back is not in the journal"
n=$(asked)
sleep 4.5
(($(asked) == n)) || fail "refused: the power-off is asked for after mains came back"
echo "case refused: $(secs_since "$t") s ($n power-offs asked, all refused)"
# shellcheck disable=SC2016 # the file inside
inside sh -c 'kill "$(cat /run/e2e-dbus-monitor.pid)"'
wait "$monitor_nsenter" 2>/dev/null
inside mv "/root/${rule##*/}" "$rule" || die "refused: cannot put the rule back"
inside systemctl restart polkit.service || die "refused: polkit does not start again"

# --- journal ---------------------------------------------------------------------------------
t=$(now_ms)
echo "journalctl -u kestrel-monitor -p warning:"
inside journalctl -q -u kestrel-monitor -p warning -o short | sed 's/^/  /'
# PRIORITY, SYSLOG_IDENTIFIER and MESSAGE of the service's own lines (systemd's own are not).
inside journalctl -q _SYSTEMD_UNIT=kestrel-monitor.service -o json >"$work/journal.json"
python3 - "$work/journal.json" <<'EOF' || fail "journal: the service's lines are not as they should be"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
bad = []
def first(start):
    return next((l for l in lines if str(l.get("MESSAGE", "")).startswith(start)), None)
for l in lines:
    if l.get("SYSLOG_IDENTIFIER") != "kestrel-monitor":
        bad.append("identifier %r: %s" % (l.get("SYSLOG_IDENTIFIER"), l.get("MESSAGE")))
    if str(l.get("MESSAGE", "")).startswith("kestrel-monitor:"):
        bad.append("doubled prefix: " + l["MESSAGE"])
# The priority of the first line of each kind: warnings and errors show at -p warning, power
# events at notice do not, nor the rest at info.
for start, want in [("Program start", "6"), ("AC fail", "5"),
                    ("Signal 15 during a countdown (", "4"), ("Power-off refused: ", "3")]:
    l = first(start)
    got = l.get("PRIORITY") if l else None
    if got != want:
        bad.append("%s: priority %s, not %s" % (start, got, want))
for b in bad:
    print("  " + b, file=sys.stderr)
if bad:
    for l in lines:
        print("  <%s> %s" % (l.get("PRIORITY"), l.get("MESSAGE")), file=sys.stderr)
sys.exit(1 if bad else 0)
EOF
inside journalctl -q -u kestrel-monitor -p warning -o cat | grep -q "^Power-off refused: " ||
  fail "journal: -p warning does not show the refused power-off"
inside journalctl -q -u kestrel-monitor -p warning -o cat | grep -q "^AC fail" &&
  fail "journal: -p warning shows a notice"
echo "case journal: $(secs_since "$t") s"

# --- power-off -------------------------------------------------------------------------------
t=$(now_ms)
inside systemctl restart kestrel-monitor.service || fail "power-off: systemctl restart failed"
wait_for 20 "power-off: the service reads the UPS" connected
check_inside
sim_event mains-fail
fail_at=$(now_ms)
for _ in $(seq 600); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$nspawn_pid" 2>/dev/null; then
  fail "power-off: the container still runs 120 s after the mains failure"
else
  wait "$nspawn_pid"
  code=$?
  nspawn_pid=
  off_after=$(secs_since "$fail_at")
  [[ $code == 0 ]] || fail "power-off: systemd-nspawn exits $code, not 0 (a power-off)"
  last=$(sim_received | tail -n 1)
  [[ $last == 'S.5\r' ]] || fail "power-off: the UPS heard '$last' last, not the switch-off"
  (($(sim_received | grep -c '^S') == 1)) || fail "power-off: the UPS heard not one switch-off"
  grep -q "the UPS cuts the power during the hook's wait of 45 s" "$work/console.log" ||
    fail "power-off: the hook did not wait for the UPS (30 s and its margin)"
  # From the service's shutdown to the switch-off, by the simulator's clock and the journal's.
  s5=$(sed -n 's/^\([^ ]*\) RX S\.5\\r$/\1/p' "$work/sim.log")
  journalctl -q -D "$root/var/log/journal" -u kestrel-monitor -o short-iso-precise >"$work/last-boot" 2>&1
  begun=$(grep 'System shutdown' "$work/last-boot" | tail -n 1 | cut -d' ' -f1)
  [[ -n $begun ]] || fail "power-off: the service's journal has no shutdown of its own"
  gap=
  if [[ -n $s5 && -n $begun ]]; then
    gap=$(($(date -d "$s5" +%s%3N) - $(date -d "$begun" +%s%3N)))
  fi
  echo "case power-off: $(secs_since "$t") s (off ${off_after} s after the mains failure; S.5 ${gap:-?} ms after the service's shutdown began)"
fi

if ((failures > 0)); then
  echo "systemd-e2e: $failures failure(s)" >&2
  exit 1
fi
echo "systemd-e2e: all cases passed"
