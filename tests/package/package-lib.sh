# Shared by the package checks, sourced after install-check-lib.sh: the build's two packages,
# made by cpack into $work/debs.
# makeDebs BUILD: $serviceDeb and $desktopDeb, with $version (the packages' version).
makeDebs() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cpack --config "$1/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
  local found=("$work"/debs/*.deb)
  serviceDeb=$(ls "$work"/debs/kestrel-monitor-service_*.deb)
  desktopDeb=$(ls "$work"/debs/kestrel-monitor_*.deb)
  [[ ${#found[@]} == 2 ]] || { echo "FAIL: cpack made ${found[*]}, not two packages" >&2; exit 1; }
  version=$(dpkg-deb -f "$serviceDeb" Version)
}
