#!/bin/bash
# Installs the build in BUILD_DIR into a temporary prefix, checks what lands where, and runs the
# installed program from there as a user whose files are in a per-user folder.
# usage: check-install.sh BUILD_DIR VERSION [CMAKE]
set -euo pipefail
build=$1
version=$2
cmake=${3:-cmake}
source "$(dirname "$0")/install-check-lib.sh"
installBuild "$build" "$cmake"
lib=$prefix/lib/kestrel-monitor

# Exactly these, so a test program or a library that slips into the install is caught.
expected="bin/kestrel-modemsim
bin/kestrel-monitor
bin/kestrel-upssim
lib/kestrel-monitor/INSTALLED
lib/kestrel-monitor/exit.exe
lib/kestrel-monitor/kestrel-history-window.so
lib/kestrel-monitor/kestrel-modemsim
lib/kestrel-monitor/kestrel-monitor
lib/kestrel-monitor/kestrel-monitor-service
lib/kestrel-monitor/kestrel-upssim
lib/kestrel-monitor/platform.ini
lib/systemd/system-shutdown/kestrel-monitor
lib/systemd/system/kestrel-monitor.service
sbin/kestrel-monitor-service
share/applications/kestrel-monitor.desktop
share/doc/kestrel-monitor-service/changelog.Debian.gz
share/doc/kestrel-monitor-service/changelog.gz
share/doc/kestrel-monitor-service/copyright
share/doc/kestrel-monitor-service/examples/shutdown.d/10-libvirt-guests.example
share/doc/kestrel-monitor-service/examples/shutdown.d/20-containers.example
share/doc/kestrel-monitor-service/examples/shutdown.d/30-network-filesystems.example
share/doc/kestrel-monitor/changelog.Debian.gz
share/doc/kestrel-monitor/changelog.gz
share/doc/kestrel-monitor/copyright
share/icons/hicolor/scalable/apps/kestrel-monitor.svg
share/kestrel-monitor/Kestrel.ini
share/kestrel-monitor/kestrel-event-mail
share/lintian/overrides/kestrel-monitor
share/lintian/overrides/kestrel-monitor-service
share/man/man1/kestrel-modemsim.1.gz
share/man/man1/kestrel-monitor.1.gz
share/man/man1/kestrel-upssim.1.gz
share/man/man5/kestrel-monitor.ini.5.gz
share/man/man8/kestrel-monitor-service.8.gz
share/polkit-1/rules.d/50-kestrel-monitor.rules"
actual=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
[[ $actual == "$expected" ]] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"

for name in kestrel-monitor kestrel-monitor-service exit.exe kestrel-upssim kestrel-modemsim; do
  [[ -f $lib/$name && ! -L $lib/$name && -x $lib/$name ]] || fail "$lib/$name is not an executable file"
done
for link in bin/kestrel-monitor bin/kestrel-upssim bin/kestrel-modemsim sbin/kestrel-monitor-service; do
  # Relative, so the same tree works under /usr, /opt/... or a package's staging folder.
  target=$(readlink "$prefix/$link" || true)
  [[ $target == ../lib/kestrel-monitor/${link#*/} ]] || fail "$link links to '$target'"
  [[ -x $prefix/$link ]] || fail "$link does not resolve to an executable"
done

desktop=$prefix/share/applications/kestrel-monitor.desktop
grep -qx 'Exec=kestrel-monitor' "$desktop" || fail "the desktop entry does not run kestrel-monitor"
grep -qx 'Icon=kestrel-monitor' "$desktop" || fail "the desktop entry does not name the icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
fi
grep -q '<svg ' "$prefix/share/icons/hicolor/scalable/apps/kestrel-monitor.svg" ||
  fail "the icon is not an SVG"

# The installed program, started through bin/ as a user: no display, its own data folder.
home=$work/home
data=$work/data
userFolder=$data/kestrel-monitor
mkdir -p "$home" "$userFolder"
run() {
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$data" LC_ALL=C.UTF-8 \
    "$prefix/bin/kestrel-monitor" "$@"
}

out=$(run --version 2>&1) || fail "--version exits $?"
[[ $out == "kestrel-monitor $version" ]] || fail "--version says '$out'"

printf '#!/bin/sh\nexit 0\n' >"$work/record-poweroff"
chmod +x "$work/record-poweroff"
# UpsPort 1, UpsOffDelay 3: the check names COM1's device and where the settings came from.
printf '1,10,0,3,0,2,30,3,1,100,"6601234",0\r\n' >"$userFolder/Kestrel.ini"
# The installed default, as an administrator would edit it.
sed -i 's|^COM1=.*|COM1=/dev/serial/by-id/usb-Installed_Default-if00-port0|' "$lib/platform.ini"
printf '[Shutdown]\r\nCommand=%s\r\n' "$work/record-poweroff" >>"$lib/platform.ini"

# check NAME WANT_EXIT WANT_OUTPUT: --check-shutdown with the default program folder.
check() {
  local name=$1 wantExit=$2 want=$3 got code=0
  got=$(run --check-shutdown 2>&1) || code=$?
  [[ $code == "$wantExit" ]] || fail "$name: --check-shutdown exits $code, not $wantExit"
  [[ $got == "$want" ]] || fail "$name: --check-shutdown says:
$got
instead of:
$want"
}

check "the user's folder has only Kestrel.ini" 0 \
"UPS switch-off command: S03 on COM1 (/dev/serial/by-id/usb-Installed_Default-if00-port0), output off 3 minutes later (UpsOffDelay 3 in Kestrel.ini)
Application closer: $lib/exit.exe found, waited for at most 40 s
Power-off: the [Shutdown] Command $work/record-poweroff
Power-off allowed now: yes ($work/record-poweroff exists and is executable)"

printf '[Ports]\r\nCOM1=/dev/ttyUSB7\r\n[Shutdown]\r\nCommand=%s\r\n' "$work/record-poweroff" \
  >"$userFolder/platform.ini"
printf '#!/bin/sh\n' >"$userFolder/exit.exe"
chmod +x "$userFolder/exit.exe"
check "the user's own platform.ini and exit.exe" 0 \
"UPS switch-off command: S03 on COM1 (/dev/ttyUSB7), output off 3 minutes later (UpsOffDelay 3 in Kestrel.ini)
Application closer: $userFolder/exit.exe found, waited for at most 40 s
Power-off: the [Shutdown] Command $work/record-poweroff
Power-off allowed now: yes ($work/record-poweroff exists and is executable)"

# The settings the package gives the service read whole, with a battery time: the check passes.
cp "$prefix/share/kestrel-monitor/Kestrel.ini" "$userFolder/Kestrel.ini"
check "the packaged service settings" 0 \
"UPS switch-off command: S.5 on the first COM port that opens, output off half a minute later (UpsOffDelay 0 in Kestrel.ini)
Application closer: $userFolder/exit.exe found, waited for at most 40 s
Power-off: the [Shutdown] Command $work/record-poweroff
Power-off allowed now: yes ($work/record-poweroff exists and is executable)
Warning: the UPS switch-off delay is 30 s (S.5); the computer may not be down when the output goes off. Choose 60 S or more as the Shutdown Delay Time in the settings.
To do: choose 60 S or more as the Shutdown Delay Time in the settings dialog, or set UpsOffDelay (field 8 of the line in Kestrel.ini) to 1 or more."

# Nothing of the user's may have been written into the installation.
for name in Kestrel.ini System.log DateRec.rec systimer.ini; do
  [[ ! -e $lib/$name ]] || fail "$name was written into the installation folder"
done

[[ $failures == 0 ]] || exit 1
echo "installed layout and program OK"
