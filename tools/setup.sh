#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need; with --demo
# also those that only the demo and the screenshots use.
# Idempotent: apt-get update runs only when a package is missing.
# Usage: bash tools/setup.sh [--demo]
set -euo pipefail

demo=0
case "${1:-}" in
  "") ;;
  --demo) demo=1 ;;
  *) echo "usage: bash tools/setup.sh [--demo]" >&2; exit 2 ;;
esac

# Build and tests. xvfb and xauth are for tests that run X11 programs.
packages=(
  cmake ninja-build g++ clang pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6svg6 qt6-charts-dev libqt6opengl6-dev libqt6sql6-sqlite dbus-daemon
  libgtest-dev libbenchmark-dev
  fonts-wqy-microhei fonts-dejavu-core
  xvfb xauth libxcb1-dev
  python3
  nut-client
)
# The demo's screenshot and the screenshot script's window handling.
demo_packages=(x11-apps imagemagick xdotool notification-daemon)
if [ "$demo" -eq 1 ]; then
  packages+=("${demo_packages[@]}")
fi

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
