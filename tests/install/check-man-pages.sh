#!/bin/bash
# The installed manual pages: each is where man looks for it, gzipped, and renders without a
# warning; each option that --help offers is in the page's OPTIONS and each option there is
# offered, so the two cannot drift apart; and --help names only commands that the install puts
# on the PATH. Exits 77 (skipped) where man is missing, but fails in CI (CI=true), where
# tools/setup.sh has installed it.
# usage: check-man-pages.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$1
cmake=${2:-cmake}
source "$(dirname "$0")/install-check-lib.sh"
requireTool man "Debian package man-db"
requireTool groff "Debian package groff-base"
installBuild "$build" "$cmake"

mkdir -p "$work/home"
# As an administrator types them: by name, from the PATH the install gives.
run() {
  env -i PATH="$prefix/sbin:$prefix/bin:/usr/bin:/bin" HOME="$work/home" LC_ALL=C.UTF-8 "$@"
}

# The rendered page as man shows it on an 80-column terminal, without its formatting.
render() {
  MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$1" 2>/dev/null | col -b
}

# The options of a --help text: the words before each line's description.
helpOptions() {
  sed -nE 's/^ +(-[^ ].*)$/\1/p' | sed -E 's/ {2,}.*//' | grep -oE -- '--?[a-z][a-z-]*' | sort -u
}

# The options a page lists in OPTIONS: its tags, the lines that start with a dash.
pageOptions() {
  render "$1" | sed -n '/^OPTIONS$/,/^[A-Z]/p' | grep -E '^ {7}-' |
    grep -oE -- '--?[a-z][a-z-]*' | sort -u
}

# page NAME SECTION: installed, gzipped, named as its file says, and free of warnings.
page() {
  local name=$1 section=$2 file=$prefix/share/man/man$2/$1.$2.gz warnings
  [[ -f $file ]] || { fail "$name($section) is not installed at $file"; return; }
  gzip -t "$file" 2>/dev/null || { fail "$file is not gzip"; return; }
  zcat "$file" | grep -qE "^\.TH \"?${name^^}\"? $section " ||
    fail "$file does not say it is ${name^^}($section) in its .TH line"
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$file" 2>&1 >/dev/null) ||
    fail "man -l $file fails"
  [[ -z $warnings ]] || fail "man --warnings -l $file warns:
$warnings"
  [[ -n $(render "$file") ]] || fail "$file renders empty"
}

page kestrel-monitor 1
page kestrel-upssim 1
page kestrel-modemsim 1
page kestrel-monitor.ini 5
page kestrel-monitor-service 8

# documented PAGE SECTION HELP_TEXT...: the options of the --help texts together, against the
# page's.
documented() {
  local file=$prefix/share/man/man$2/$1.$2.gz
  shift 2
  [[ -f $file ]] || return 0
  local offered listed
  offered=$(printf '%s\n' "$@" | helpOptions | sort -u)
  listed=$(pageOptions "$file")
  [[ -n $offered ]] || fail "no options found in the --help of $(basename "$file" .gz)"
  local missing extra
  missing=$(comm -23 <(echo "$offered") <(echo "$listed"))
  extra=$(comm -13 <(echo "$offered") <(echo "$listed"))
  [[ -z $missing ]] || fail "--help offers what $(basename "$file" .gz) does not document:
$missing"
  [[ -z $extra ]] || fail "$(basename "$file" .gz) documents what --help does not offer:
$extra"
}

desktopHelp=$(run kestrel-monitor --help 2>&1) || fail "kestrel-monitor --help exits $?"
serviceHelp=$(run kestrel-monitor --service --help 2>&1) ||
  fail "kestrel-monitor --service --help exits $?"
simHelp=$(run kestrel-upssim --help 2>&1) || fail "kestrel-upssim --help exits $?"
modemHelp=$(run kestrel-modemsim --help 2>&1) || fail "kestrel-modemsim --help exits $?"
adminHelp=$(run kestrel-monitor-service --help 2>&1) || fail "kestrel-monitor-service --help exits $?"
documented kestrel-monitor 1 "$desktopHelp" "$serviceHelp"
documented kestrel-upssim 1 "$simHelp"
documented kestrel-modemsim 1 "$modemHelp"
documented kestrel-monitor-service 8 "$adminHelp"

# Each command a --help text names (a word that starts with kestrel-, not a path's last part) is
# one the install puts on the PATH.
for help in "$desktopHelp" "$serviceHelp" "$simHelp" "$modemHelp" "$adminHelp"; do
  for command in $(grep -oE '(^|[[:space:](])kestrel-[a-z-]*[a-z]' <<<"$help" | tr -d ' (' | sort -u); do
    [[ -x $prefix/bin/$command || -x $prefix/sbin/$command ]] ||
      fail "--help names $command, which is not on the PATH of an installed system:
$help"
  done
done

[[ $failures == 0 ]] || exit 1
echo "manual pages OK"
