#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need. With --demo only those
# that building and running the demo needs (no test tools, no clang); with --screenshots
# also what the screenshot scripts drive the windows with.
# Idempotent: apt-get update runs only when a package is missing.
# Usage: bash tools/setup.sh [--demo | --screenshots]
set -euo pipefail

mode=tests
case "${1:-}" in
  "") ;;
  --demo) mode=demo ;;
  --screenshots) mode=screenshots ;;
  *) echo "usage: bash tools/setup.sh [--demo | --screenshots]" >&2; exit 2 ;;
esac

# What the program, the simulators and the closer are built from, and what they need at run
# time: SQLite for the history, the fonts of both languages, Qt's own translations; libsystemd
# for the service's readiness and watchdog; libmosquitto for the MQTT broker client; Qt
# HttpServer for the metrics and the status page (Debian's CMake files for it want
# qt6-websockets-dev too).
build_packages=(
  cmake ninja-build g++ pkg-config libsystemd-dev libsqlite3-dev libmosquitto-dev
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6svg6 qt6-charts-dev libqt6opengl6-dev
  qt6-httpserver-dev qt6-websockets-dev
  qt6-translations-l10n
  fonts-wqy-microhei fonts-dejavu-core
  libxcb1-dev
)
# The tests, the benchmarks and the clang build. xvfb, xauth and openbox are for tests that run
# X11 programs under a window manager, xdotool types into them; systemd's systemd-analyze checks
# the service's unit; clang-format checks the layout of the sources. Qt SQL's SQLite driver reads
# the history files in the tests, apart from the program's own code. openssl makes the
# certificates of the TLS tests (STARTTLS, RequireTls, CertVerify). man-db and groff-base render
# the manual pages with their warnings. mosquitto and its clients are the broker the MQTT
# tests publish to and read back from; curl, promtool (prometheus) and a headless chromium are
# the HTTP server's clients in its tests. file and dpkg-dev make the Debian packages
# (package.sh), lintian checks them; debootstrap makes the minimal Debian root they are
# installed into, and systemd-container boots it, the service then under a real systemd
# (tools/systemd-e2e.sh). iproute2's ip makes the network namespaces the Wake-on-LAN packets
# are caught in. With CI=true a test whose program from this list is missing fails instead of
# skipping.
test_packages=(
  clang clang-format dbus-daemon libqt6sql6-sqlite
  libgtest-dev libbenchmark-dev
  xvfb xauth openbox xdotool
  python3
  nut-client nut-server
  iproute2 util-linux
  openssl
  systemd
  man-db groff-base
  mosquitto mosquitto-clients
  file dpkg-dev lintian debootstrap systemd-container
  curl prometheus chromium
  iproute2
)
# The demo without a display: Xvfb and the screenshot of the main window.
demo_packages=(xvfb xauth imagemagick)
# The screenshot scripts' notification service (xdotool comes with the tests).
screenshot_packages=(notification-daemon)

case "$mode" in
  tests) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  demo) packages=("${build_packages[@]}" "${demo_packages[@]}") ;;
  screenshots)
    packages=("${build_packages[@]}" "${test_packages[@]}" "${demo_packages[@]}"
      "${screenshot_packages[@]}")
    ;;
esac

updated=0
install_missing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: run this script as root (or with sudo) to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ "$updated" -eq 0 ]; then
    apt-get update
    updated=1
  fi
  apt-get install -y --no-install-recommends "${missing[@]}"
}

install_missing "${packages[@]}"
if [ "$mode" = demo ]; then exit 0; fi

# The fuzz test links clang's sanitizer and fuzzer runtimes, which come per clang
# release: take the one of the clang++ that builds (14 on Debian 12, 19 on 13).
major="$(clang++ -dumpversion | cut -d. -f1)"
case "$major" in
  '' | *[!0-9]*)
    echo "setup: cannot tell the version of clang++ ('$(clang++ -dumpversion)')" >&2
    exit 1
    ;;
esac
if ! install_missing "libclang-rt-${major}-dev"; then
  echo "setup: found no package libclang-rt-${major}-dev for clang ${major}" >&2
  exit 1
fi
