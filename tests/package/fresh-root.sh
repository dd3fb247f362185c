# Sourced: a minimal Debian 12 root (debootstrap --variant=minbase) that the package tests install
# into, made once and kept as a tarball outside the build tree, so that later runs pay seconds
# instead of debootstrap's minute. KESTREL_TEST_CACHE moves the cache.
cacheDir=${KESTREL_TEST_CACHE:-/var/cache/kestrel-monitor-tests}
rootTarball=$cacheDir/bookworm-minbase.tar

# The package source of the host, which the root uses too (its sources, keys and settings).
hostMirror() {
  local uri
  uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
  [[ -n $uri ]] || uri=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
  echo "${uri:-http://deb.debian.org/debian}"
}

# makeRootTarball: debootstraps into a scratch folder and keeps the result; a failed or cut run
# leaves no tarball behind, so the next run starts again.
makeRootTarball() {
  local scratch
  mkdir -p "$cacheDir"
  scratch=$(mktemp -d "$cacheDir/debootstrap.XXXXXX")
  echo "making the minimal root once: debootstrap --variant=minbase bookworm ($(hostMirror))"
  if ! debootstrap --variant=minbase bookworm "$scratch/root" "$(hostMirror)" \
    >"$scratch/debootstrap.log" 2>&1; then
    tail -n 20 "$scratch/debootstrap.log" >&2
    rm -rf "$scratch"
    echo "FAIL: debootstrap could not make the minimal root" >&2
    return 1
  fi
  # Brought up to date, so that what an install adds is only what the install asks for.
  rm -rf "$scratch/root/etc/apt"
  cp -a /etc/apt "$scratch/root/etc/apt"
  cp /etc/resolv.conf "$scratch/root/etc/resolv.conf" 2>/dev/null || true
  if ! chroot "$scratch/root" sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get upgrade -y -qq && apt-get clean' >>"$scratch/debootstrap.log" 2>&1; then
    tail -n 20 "$scratch/debootstrap.log" >&2
    rm -rf "$scratch"
    echo "FAIL: the minimal root could not be brought up to date" >&2
    return 1
  fi
  tar -C "$scratch/root" -cf "$scratch/root.tar" . && mv "$scratch/root.tar" "$rootTarball"
  rm -rf "$scratch"
}

# unpackFreshRoot DIR: DIR becomes a new copy of the cached root, with the host's apt set-up, and
# /proc and /dev mounted for what runs inside; undone by releaseFreshRoot DIR. The packages apt
# fetches are kept in the cache for the next run (the host's docker-clean would delete them).
unpackFreshRoot() {
  local dir=$1
  [[ -f $rootTarball ]] || makeRootTarball || return 1
  mkdir -p "$dir"
  tar -C "$dir" -xf "$rootTarball"
  rm -rf "$dir/etc/apt"
  cp -a /etc/apt "$dir/etc/apt"
  rm -f "$dir/etc/apt/apt.conf.d/docker-clean"
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
  mkdir -p "$cacheDir/archives/partial"
  mount --bind "$cacheDir/archives" "$dir/var/cache/apt/archives"
  mount -t proc proc "$dir/proc"
  mount --rbind /dev "$dir/dev"
  mount --make-rslave "$dir/dev"
}

releaseFreshRoot() {
  local dir=$1
  umount -R "$dir/dev" 2>/dev/null || true
  umount "$dir/proc" 2>/dev/null || true
  umount "$dir/var/cache/apt/archives" 2>/dev/null || true
  # Only a root whose mounts are gone is removed: rm must never reach the host's /dev.
  if ! grep -q " $dir/" /proc/mounts; then
    rm -rf "$dir"
  else
    echo "left $dir behind: it still has mounts" >&2
  fi
}
