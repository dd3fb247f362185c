#!/bin/bash
# The build's two Debian packages: what each holds, what each needs, how they stand to each other
# and to the single package before them, and the check that their Depends cover the libraries
# their programs link, which must also catch a package whose Depends miss one.
# usage: check-debs.sh BUILD_DIR SOURCE_ROOT
set -euo pipefail
build=$1
sourceRoot=$2
here=$(dirname "$0")
source "$here/../install/install-check-lib.sh"
requireTool dpkg-deb "Debian package dpkg"
requireTool dpkg-shlibdeps "Debian package dpkg-dev"
requireTool file "Debian package file"
source "$here/package-lib.sh"
makeDebs "$build"
arch=$(dpkg --print-architecture)

for deb in "$serviceDeb" "$desktopDeb"; do
  package=$(dpkg-deb -f "$deb" Package)
  [[ $(basename "$deb") == "${package}_${version}_$arch.deb" ]] ||
    fail "$(basename "$deb") is not named ${package}_${version}_$arch.deb"
done
[[ $version == *-* ]] || fail "the version $version has no Debian revision"

# files DEB: the paths a package installs, its folders left out.
files() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort
}
expectedService="usr/lib/kestrel-monitor/kestrel-monitor-service
usr/lib/kestrel-monitor/platform.ini
usr/lib/systemd/system-shutdown/kestrel-monitor
usr/lib/systemd/system/kestrel-monitor.service
usr/sbin/kestrel-monitor-service
usr/share/doc/kestrel-monitor-service/changelog.Debian.gz
usr/share/doc/kestrel-monitor-service/changelog.gz
usr/share/doc/kestrel-monitor-service/copyright
usr/share/doc/kestrel-monitor-service/examples/shutdown.d/10-libvirt-guests.example
usr/share/doc/kestrel-monitor-service/examples/shutdown.d/20-containers.example
usr/share/doc/kestrel-monitor-service/examples/shutdown.d/30-network-filesystems.example
usr/share/kestrel-monitor/Kestrel.ini
usr/share/kestrel-monitor/kestrel-event-mail
usr/share/lintian/overrides/kestrel-monitor-service
usr/share/man/man5/kestrel-monitor.ini.5.gz
usr/share/man/man8/kestrel-monitor-service.8.gz
usr/share/polkit-1/rules.d/50-kestrel-monitor.rules"
expectedDesktop="usr/bin/kestrel-modemsim
usr/bin/kestrel-monitor
usr/bin/kestrel-upssim
usr/lib/kestrel-monitor/INSTALLED
usr/lib/kestrel-monitor/exit.exe
usr/lib/kestrel-monitor/kestrel-history-window.so
usr/lib/kestrel-monitor/kestrel-modemsim
usr/lib/kestrel-monitor/kestrel-monitor
usr/lib/kestrel-monitor/kestrel-upssim
usr/share/applications/kestrel-monitor.desktop
usr/share/doc/kestrel-monitor/changelog.Debian.gz
usr/share/doc/kestrel-monitor/changelog.gz
usr/share/doc/kestrel-monitor/copyright
usr/share/icons/hicolor/scalable/apps/kestrel-monitor.svg
usr/share/lintian/overrides/kestrel-monitor
usr/share/man/man1/kestrel-modemsim.1.gz
usr/share/man/man1/kestrel-monitor.1.gz
usr/share/man/man1/kestrel-upssim.1.gz"
actual=$(files "$serviceDeb")
[[ $actual == "$expectedService" ]] || fail "kestrel-monitor-service holds other files:
$(diff <(echo "$expectedService") <(echo "$actual") || true)"
actual=$(files "$desktopDeb")
[[ $actual == "$expectedDesktop" ]] || fail "kestrel-monitor holds other files:
$(diff <(echo "$expectedDesktop") <(echo "$actual") || true)"

# The service on a machine without a display: the libraries its program links, and so the
# packages it pulls in, are Qt Core, Qt Network, SQLite, libsystemd, libmosquitto (the MQTT
# broker's client), Qt HttpServer with its Qt WebSockets (the status page and metrics) and the C
# and C++ runtimes.
mkdir -p "$work/service"
dpkg-deb -x "$serviceDeb" "$work/service"
needed=$(readelf -d "$work/service/usr/lib/kestrel-monitor/kestrel-monitor-service" |
  sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort)
others=$(grep -vxE 'libQt6(Core|Network|HttpServer|WebSockets)\.so\.6|libsqlite3\.so\.0|libsystemd\.so\.0|libmosquitto\.so\.1|lib(c|m|stdc\+\+)\.so\.6|libgcc_s\.so\.1|ld-linux.*\.so\.[0-9]' \
  <<<"$needed" || true)
[[ -z $others ]] || fail "the service program links more than a headless service needs: $others"
serviceDepends=$(dpkg-deb -f "$serviceDeb" Depends)
for package in libqt6core6 libqt6network6 libsqlite3-0 libsystemd0 libmosquitto1 libqt6httpserver6; do
  [[ $serviceDepends =~ (^|, )$package( |,|$) ]] ||
    fail "kestrel-monitor-service does not depend on $package: $serviceDepends"
done
[[ ! $serviceDepends =~ qt6-qpa-plugins|libqt6gui|libqt6widgets|fonts- ]] ||
  fail "kestrel-monitor-service depends on what only windows need: $serviceDepends"

# The desktop program hands --service over to the service's program, of the same build.
desktopDepends=$(dpkg-deb -f "$desktopDeb" Depends)
[[ $desktopDepends =~ (^|, )"kestrel-monitor-service (= $version)"(,|$) ]] ||
  fail "kestrel-monitor does not depend on kestrel-monitor-service (= $version): $desktopDepends"
# The single package before the split held the service's files: it must give them up, and an
# install of the service alone takes them over instead of failing on "trying to overwrite".
for field in Breaks Replaces; do
  [[ $(dpkg-deb -f "$serviceDeb" $field) == "kestrel-monitor (<< $version)" ]] ||
    fail "kestrel-monitor-service's $field is '$(dpkg-deb -f "$serviceDeb" $field)'"
done
# Only the service's package has maintainer scripts of ours; each is a shell script that stops on
# an error.
for script in postinst prerm postrm; do
  dpkg-deb --ctrl-tarfile "$serviceDeb" | tar -x -O "./$script" >"$work/$script" 2>/dev/null ||
    { fail "kestrel-monitor-service has no $script"; continue; }
  sh -n "$work/$script" || fail "$script is not a valid shell script"
done

# Each package's changelog is the packaging's own, at this version.
for deb in "$serviceDeb" "$desktopDeb"; do
  package=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -x "$deb" "$work/$package"
  top=$(zcat "$work/$package/usr/share/doc/$package/changelog.Debian.gz" | head -n 1)
  [[ $top == "kestrel-monitor ($version) "* ]] || fail "$package's changelog begins '$top'"
  grep -q '^Copyright: ' "$work/$package/usr/share/doc/$package/copyright" ||
    fail "$package's copyright file names no copyright"
done

# The Depends check passes on the built packages and fails on one that lost a library from its
# Depends: the service without libsqlite3-0, which the history needs.
out=$(bash "$sourceRoot/tools/check-deb-depends.sh" "$serviceDeb" "$desktopDeb" 2>&1) ||
  fail "check-deb-depends.sh rejects the built packages:
$out"
mkdir -p "$work/doctored/DEBIAN"
dpkg-deb -x "$serviceDeb" "$work/doctored"
dpkg-deb -e "$serviceDeb" "$work/doctored/DEBIAN"
sed -i -E 's/, libsqlite3-0 \([^)]*\)//' "$work/doctored/DEBIAN/control"
grep -q libsqlite3 "$work/doctored/DEBIAN/control" && fail "the doctored control still has libsqlite3"
dpkg-deb --root-owner-group -b "$work/doctored" "$work/doctored.deb" >/dev/null
code=0
out=$(bash "$sourceRoot/tools/check-deb-depends.sh" "$work/doctored.deb" 2>&1) || code=$?
[[ $code != 0 ]] || fail "check-deb-depends.sh accepts a service package without libsqlite3-0"
[[ $out == *"usr/lib/kestrel-monitor/kestrel-monitor-service needs libsqlite3.so.0 (from libsqlite3-0), which its Depends does not name"* ]] ||
  fail "check-deb-depends.sh does not say which library is missing:
$out"

[[ $failures == 0 ]] || exit 1
echo "packages OK: $(basename "$serviceDeb") $(basename "$desktopDeb")"
