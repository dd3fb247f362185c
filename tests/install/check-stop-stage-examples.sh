#!/bin/bash
# The stop stages shipped as examples, run with recorders in place of virsh, docker, podman,
# findmnt and systemctl: what each asks of them, and that each ends once its work is done.
# usage: check-stop-stage-examples.sh FOLDER
set -uo pipefail
examples=$1
# shellcheck source=install-check-lib.sh
source "$(dirname "$0")/install-check-lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# recorder NAME BODY: a fake NAME on $work/bin that notes its arguments, then runs BODY.
mkdir -p "$work/bin"
recorder() {
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n%s\n' "$1" "$work" "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}

# run CASE EXAMPLE WANT: the example's calls, "|" between them, must be WANT.
run() {
  local name=$1 example=$2 want=$3 got
  rm -f "$work/calls" "$work/down"
  if ! timeout 20 env PATH="$work/bin:/usr/bin:/bin" sh "$examples/$example" >"$work/out" 2>&1; then
    fail "$name: $example failed or hung: $(cat "$work/out")"
    return
  fi
  got=$(paste -sd '|' "$work/calls" 2>/dev/null)
  [[ $got == "$want" ]] || fail "$name: calls were '$got', not '$want'"
}

# Two guests, which are off once both were asked.
recorder virsh 'case "$*" in
  *"list --name --state-running") [ -e '"$work"'/down ] || printf "web\ndb\n" ;;
  *"shutdown db") touch '"$work"'/down ;;
esac'
run "libvirt guests" 10-libvirt-guests.example \
  "virsh -c qemu:///system list --name --state-running|virsh -c qemu:///system shutdown web|virsh -c qemu:///system shutdown db|virsh -c qemu:///system list --name --state-running"

recorder docker '[ "$1" = ps ] && printf "a1\nb2\n"; exit 0'
recorder podman '[ "$1" = ps ] && exit 0'
run "containers" 20-containers.example "docker ps -q|docker stop -t 30 a1 b2|podman ps -q"

recorder findmnt 'case "$*" in *-rn*) echo /srv/share ;; esac; exit 0'
recorder systemctl 'exit 0'
run "network file systems" 30-network-filesystems.example \
  "findmnt -t nfs,nfs4,cifs,smb3|findmnt -rn -o TARGET -t nfs,nfs4,cifs,smb3|systemctl stop remote-fs.target"
recorder findmnt 'exit 1'
run "no network file systems" 30-network-filesystems.example "findmnt -t nfs,nfs4,cifs,smb3"

# None runs as it ships: not executable, and named so the monitor leaves it out.
for f in "$examples"/*.example; do
  [[ -x $f ]] && fail "$(basename "$f") is executable as shipped"
  head -3 "$f" | grep -Eq '^# timeout=[0-9]+$' || fail "$(basename "$f") names no limit"
done

[[ $failures -eq 0 ]] && echo "stop stage examples: all cases passed"
exit $((failures > 0))
