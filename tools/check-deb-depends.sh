#!/bin/bash
# Checks that each library an ELF file of a .deb needs comes from a package that the .deb's
# Depends (or Pre-Depends) names, as this machine's packages provide them: a .deb that installs
# cleanly and then cannot start ("cannot open shared object file") is caught at build time.
# A library the .deb holds itself needs nothing.
# usage: bash tools/check-deb-depends.sh DEB...
set -euo pipefail
if [[ $# -eq 0 ]]; then
  echo "usage: bash tools/check-deb-depends.sh DEB..." >&2
  exit 2
fi
for tool in dpkg-deb readelf file ldconfig; do
  if ! type -P "$tool" >/dev/null; then
    echo "check-deb-depends: $tool is missing (bash tools/setup.sh installs it)" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The packages that Depends and Pre-Depends name, each alternative, without versions.
dependedOn() {
  { dpkg-deb -f "$1" Depends; dpkg-deb -f "$1" Pre-Depends; } | tr ',|' '\n\n' |
    sed -E 's/\(.*\)//; s/:[a-z0-9]+//; s/[[:space:]]//g' | grep -v '^$' | sort -u
}

# providers SONAME: the installed packages that hold the library the dynamic linker finds.
providers() {
  local path
  ldconfig -p | awk -v name="$1" '$1 == name { print $NF }' | while read -r path; do
    # /lib is /usr/lib on a merged system; dpkg knows each file under one of the two.
    { dpkg-query -S "$path" "${path#/usr}" "/usr${path#/usr}" 2>/dev/null || true; } |
      cut -d: -f1 | tr ',' '\n' | sed 's/[[:space:]]//g'
  done | sort -u
}

for deb in "$@"; do
  package=$(dpkg-deb -f "$deb" Package)
  tree=$work/$package
  mkdir -p "$tree"
  dpkg-deb -x "$deb" "$tree"
  depends=$(dependedOn "$deb")
  own=$(find "$tree" -name '*.so*' \( -type f -o -type l \) -printf '%f\n')
  checked=0
  while IFS= read -r -d '' elf; do
    file -b "$elf" | grep -q '^ELF.*dynamically linked' || continue
    checked=$((checked + 1))
    for soname in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      grep -qxF "$soname" <<<"$own" && continue
      found=$(providers "$soname")
      if [[ -z $found ]]; then
        echo "FAIL: $package: ${elf#"$tree"/} needs $soname, which no installed package provides" >&2
        failures=$((failures + 1))
        continue
      fi
      if ! grep -qxF -f <(echo "$found") <<<"$depends"; then
        echo "FAIL: $package: ${elf#"$tree"/} needs $soname (from $(echo $found | tr ' ' '|')), which its Depends does not name" >&2
        failures=$((failures + 1))
      fi
    done
  done < <(find "$tree" -type f -print0)
  echo "$package: the libraries of its $checked ELF files are all in its Depends" >&2
done
[[ $failures == 0 ]]
