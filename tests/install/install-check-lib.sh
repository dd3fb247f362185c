# Shared by the install checks, sourced: counting failures, a tool that setup.sh installs, and
# the build installed into a temporary prefix.
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# requireTool TOOL WHY: exits 77 (skipped) when TOOL is missing; fails instead in CI (CI=true),
# where tools/setup.sh has installed it.
requireTool() {
  command -v "$1" >/dev/null && return 0
  local missing="$1 is not installed ($2; bash tools/setup.sh installs it)"
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: $missing, and CI=true: the test fails where it would skip elsewhere" >&2
    exit 1
  fi
  echo "SKIP: $missing"
  exit 77
}

# installBuild BUILD CMAKE: `cmake --install` into $prefix, in $work, removed at exit.
installBuild() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  prefix=$work/prefix
  "$2" --install "$1" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
}
