#!/bin/bash
# The build's packages installed with apt into a minimal Debian 12 root (debootstrap minbase,
# made once and cached; see fresh-root.sh): what each install adds, that every ELF file they
# install finds its libraries (ldd), that the programs start, and what the maintainer scripts do
# with the unit on an upgrade, a removal, a purge and the upgrade from the single package before
# the split. systemctl is a recorder in the root, on a root that looks booted (/run/systemd/system),
# so that deb-systemd-invoke's decisions are seen without a running systemd.
# Needs root (chroot, mounts) and the package source of the host (the root's downloads are cached).
# usage: check-fresh-root.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../install/install-check-lib.sh"
if [[ $(id -u) != 0 ]]; then
  echo "SKIP: a chroot and its mounts need root"
  exit 77
fi
requireTool debootstrap "Debian package debootstrap"
requireTool dpkg-shlibdeps "Debian package dpkg-dev"
source "$here/package-lib.sh"
source "$here/fresh-root.sh"
# One run at a time uses the cache (its tarball, apt's downloads and their lock), also across
# build trees.
mkdir -p "$cacheDir"
exec 9>"$cacheDir/lock"
flock -w 300 9 || { echo "FAIL: another run has held $cacheDir/lock for 5 minutes" >&2; exit 1; }
makeDebs "$1"
root=$work/root
# KESTREL_KEEP_ROOT=1 keeps the root and its mounts, to look into after a failure.
if [[ -n ${KESTREL_KEEP_ROOT:-} ]]; then
  trap 'echo "kept $root: releaseFreshRoot it"' EXIT
else
  trap 'releaseFreshRoot "$root"; rm -rf "$work"' EXIT
fi
started=$SECONDS
unpackFreshRoot "$root"
echo "minimal root ready in $((SECONDS - started)) s"

inRoot() {
  chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
mkdir -p "$root/debs"
cp "$serviceDeb" "$desktopDeb" "$root/debs/"
service=/debs/$(basename "$serviceDeb")
desktop=/debs/$(basename "$desktopDeb")
unit=kestrel-monitor.service
link=/etc/systemd/system/multi-user.target.wants/$unit
inRoot apt-get update -qq >"$work/update.log" 2>&1 ||
  { cat "$work/update.log" >&2; echo "FAIL: apt-get update in the root (no package source?)" >&2; exit 1; }

# adds KEY APT_ARGS...: what `apt-get install APT_ARGS` would add, as apt says it; the packages
# in $work/KEY.packages.
adds() {
  local key=$1 out
  shift
  out=$(inRoot apt-get install --assume-no "$@" 2>&1 || true)
  echo "apt-get install $*: $(grep -E 'newly installed' <<<"$out" | sed 's/, 0 to remove.*//'); $(grep -E '^After this operation' <<<"$out")"
  inRoot apt-get install -s "$@" 2>/dev/null | awk '/^Inst/ { print $2 }' >"$work/$key.packages"
}
adds service "$service"
adds service-alone --no-install-recommends "$service"
# What a headless service must not pull in: a GUI toolkit, X, OpenGL, fonts.
gui=$(grep -E '^(libqt6(gui|widgets|opengl)|qt6-qpa-plugins|libx11|libgl(1|x|vnd|apm)|libegl|libgtk|libllvm|mesa|fonts-|libfontconfig)' \
  "$work/service.packages" || true)
[[ -z $gui ]] || fail "installing the service pulls in what only windows need: $(echo $gui)"

# systemd and polkitd, as on a booted machine (the service recommends them); their own scripts
# run before the root looks booted.
inRoot apt-get install -y systemd polkitd >"$work/systemd.log" 2>&1 ||
  { tail -n 30 "$work/systemd.log" >&2; fail "systemd and polkitd do not install"; }

# The recorder: each call on a line; is-enabled answers from the enable link, is-active from the
# file /run/unit-active, as systemd would.
mkdir -p "$root/run/systemd/system" "$root/usr/local/sbin"
cat >"$root/usr/local/sbin/systemctl" <<'RECORDER'
#!/bin/sh
echo "$*" >>/run/systemctl.log
case " $* " in
  *" is-enabled "*)
    if [ -L /etc/systemd/system/multi-user.target.wants/kestrel-monitor.service ]; then
      echo enabled; exit 0
    fi
    echo disabled; exit 1 ;;
  *" is-active "*)
    [ -e /run/unit-active ]
    exit ;;
esac
exit 0
RECORDER
chmod 755 "$root/usr/local/sbin/systemctl"
# apt gives dpkg a PATH of its own, without /usr/local.
echo 'DPkg::Path "/usr/local/sbin:/usr/sbin:/usr/bin:/sbin:/bin";' >"$root/etc/apt/apt.conf.d/50recorder"

# asked: the verbs systemctl was asked for the unit, since the last call, on one line.
asked() {
  if [[ -f $root/run/systemctl.log ]]; then
    grep -E "(^| )$unit( |$)" "$root/run/systemctl.log" |
      grep -oE '(^| )(start|stop|restart|try-restart|reload)( |$)' | tr -d ' ' | paste -sd ' ' || true
  fi
  rm -f "$root/run/systemctl.log"
}
# state ENABLED ACTIVE: the unit's state as systemd would have it.
state() {
  mkdir -p "$root/run/systemd/system"
  if [[ $1 == enabled ]]; then
    mkdir -p "$root$(dirname "$link")"
    ln -sfn /lib/systemd/system/$unit "$root$link"
  else
    rm -f "$root$link"
  fi
  if [[ $2 == active ]]; then touch "$root/run/unit-active"; else rm -f "$root/run/unit-active"; fi
}
owner() {
  inRoot dpkg-query -S "$1" 2>/dev/null | cut -d: -f1 || true
}
# lddAll PACKAGE: ldd on each ELF file the package installed; none may have a library missing.
lddAll() {
  local file count=0 out
  for file in $(inRoot dpkg-query -L "$1"); do
    [[ -f $root$file && ! -L $root$file ]] || continue
    head -c 4 "$root$file" | grep -q $'^\x7fELF' || continue
    count=$((count + 1))
    out=$(inRoot ldd "$file" 2>&1) || fail "ldd $file fails: $out"
    if grep -q 'not found' <<<"$out"; then
      fail "$1: $file has a library missing:
$(grep 'not found' <<<"$out")"
    fi
  done
  echo "ldd on the $count ELF files of $1: no library missing"
  [[ $count -gt 0 ]] || fail "$1 installed no ELF file"
}

# The single package before the split: the same files in one package, with its own scripts.
mkdir -p "$work/single/DEBIAN"
dpkg-deb -x "$serviceDeb" "$work/single"
dpkg-deb -x "$desktopDeb" "$work/single"
rm -rf "$work/single/usr/share/doc/kestrel-monitor-service" \
  "$work/single/usr/share/lintian/overrides/kestrel-monitor-service"
cp "$here/single-3.0.0/"{postinst,prerm,postrm} "$work/single/DEBIAN/"
printf '%s\n' "Package: kestrel-monitor" "Version: 3.0.0" "Architecture: $(dpkg --print-architecture)" \
  "Maintainer: Kestrel Monitor developers <kestrel@example.invalid>" \
  "Description: the single package before the split" >"$work/single/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/single" "$root/debs/single.deb" >/dev/null

# 1. The single package, enabled and running, and then only the service's package: apt removes
# the single one (Breaks), which stops the service, and the service's package starts it again.
inRoot dpkg -i /debs/single.deb >"$work/single.log" 2>&1 ||
  { cat "$work/single.log" >&2; fail "the single package does not install"; }
state enabled active
echo 'edited' >>"$root/etc/kestrel-monitor/platform.ini"
echo 'edited' >>"$root/var/lib/kestrel-monitor/Kestrel.ini"
asked >/dev/null
started=$SECONDS
inRoot apt-get install -y "$service" >"$work/install.log" 2>&1 ||
  { tail -n 30 "$work/install.log" >&2; fail "apt-get install ./kestrel-monitor-service fails"; }
echo "service installed over the single package in $((SECONDS - started)) s"
got=$(asked)
[[ $got == "stop restart" ]] ||
  fail "from the single package to the service alone, systemctl was asked '$got', not 'stop restart'"
[[ $(owner /usr/lib/systemd/system/$unit) == kestrel-monitor-service ]] ||
  fail "the unit is not kestrel-monitor-service's: '$(owner /usr/lib/systemd/system/$unit)'"
inRoot dpkg-query -W -f '${Status}' kestrel-monitor 2>/dev/null | grep -q installed &&
  fail "the single package is still installed beside the service's"
cmp -s "$root/usr/lib/kestrel-monitor/kestrel-monitor-service" \
  <(dpkg-deb --fsys-tarfile "$serviceDeb" | tar -xO ./usr/lib/kestrel-monitor/kestrel-monitor-service) ||
  fail "the service's program is not the new package's"
[[ -L $root$link ]] || fail "the enable link is gone after the upgrade"
lddAll kestrel-monitor-service
out=$(inRoot kestrel-monitor-service --version 2>&1) ||
  fail "the service does not start: $out"
[[ $out == "kestrel-monitor "* ]] || fail "kestrel-monitor-service --version says '$out'"

# 2. An upgrade (dpkg -i of the package again): a running service starts again as the new
# program, an enabled one that is stopped starts, one that is neither stays as it is.
while read -r enabled active want; do
  state "$enabled" "$active"
  inRoot dpkg -i "$service" >"$work/upgrade.log" 2>&1 ||
    { cat "$work/upgrade.log" >&2; fail "the upgrade fails"; }
  got=$(asked)
  [[ $got == "${want//-/}" ]] || fail "an upgrade with the unit $enabled and $active asked systemctl '$got', not '${want//-/}'"
done <<'CASES'
disabled active restart
enabled active restart
enabled inactive restart
disabled inactive -
CASES

# 3. The desktop program on top.
adds desktop "$desktop"
inRoot apt-get install -y "$desktop" >"$work/desktop.log" 2>&1 ||
  { tail -n 30 "$work/desktop.log" >&2; fail "apt-get install ./kestrel-monitor fails"; }
lddAll kestrel-monitor
out=$(inRoot kestrel-monitor --version 2>&1) || fail "kestrel-monitor --version: $out"
[[ $out == "kestrel-monitor "* ]] || fail "kestrel-monitor --version says '$out'"
asked >/dev/null

# 4. A removal stops the service and keeps the data, the edited settings and the enable link; a
# purge removes the link and keeps the rest; an install after it is not enabled.
state enabled active
inRoot apt-get remove -y kestrel-monitor kestrel-monitor-service >"$work/remove.log" 2>&1 ||
  { tail -n 30 "$work/remove.log" >&2; fail "apt-get remove fails"; }
got=$(asked)
[[ $got == stop ]] || fail "a removal asked systemctl '$got', not 'stop'"
kept() {
  local file
  for file in /etc/kestrel-monitor/platform.ini /var/lib/kestrel-monitor/Kestrel.ini; do
    grep -q '^edited$' "$root$file" || fail "$1 lost the edited $file"
  done
  inRoot getent passwd kestrel >/dev/null || fail "$1 removed the user kestrel"
}
kept "a removal"
[[ -L $root$link ]] || fail "a removal took the enable link"
state disabled inactive
ln -sfn /lib/systemd/system/$unit "$root$link"
inRoot apt-get purge -y kestrel-monitor-service >"$work/purge.log" 2>&1 ||
  { tail -n 30 "$work/purge.log" >&2; fail "apt-get purge fails"; }
[[ ! -e $root$link && ! -L $root$link ]] || fail "a purge left the enable link $link"
kept "a purge"
inRoot apt-get install -y "$service" >"$work/reinstall.log" 2>&1 ||
  { tail -n 30 "$work/reinstall.log" >&2; fail "the install after a purge fails"; }
[[ ! -L $root$link ]] || fail "the install after a purge comes back enabled"
got=$(asked)
[[ $got == "" ]] || fail "the install after a purge asked systemctl '$got'"

# 5. The single package, running, upgraded to both packages at once.
inRoot apt-get purge -y kestrel-monitor-service >/dev/null 2>&1
inRoot dpkg -i /debs/single.deb >"$work/single.log" 2>&1 ||
  { cat "$work/single.log" >&2; fail "the single package does not install again"; }
state disabled active
asked >/dev/null
inRoot apt-get install -y "$service" "$desktop" >"$work/both.log" 2>&1 ||
  { tail -n 30 "$work/both.log" >&2; fail "the upgrade to both packages fails"; }
got=$(asked)
[[ $got == restart ]] || fail "the upgrade to both packages asked systemctl '$got', not 'restart'"
for file in /usr/lib/systemd/system/$unit /usr/lib/kestrel-monitor/kestrel-monitor-service; do
  [[ $(owner "$file") == kestrel-monitor-service ]] || fail "$file is '$(owner "$file")''s"
done
[[ $(owner /usr/lib/kestrel-monitor/kestrel-monitor) == kestrel-monitor ]] ||
  fail "the desktop program is not kestrel-monitor's"

[[ $failures == 0 ]] || exit 1
echo "fresh root: install, upgrades, removal and purge OK"
