#!/usr/bin/env bash
# Runs `make test` from a fresh clone of this checkout inside a clean Debian
# chroot, as a newcomer on that release would: minbase plus git, make and
# ca-certificates; everything else comes from scripts/install-deps.sh.
#
#   sudo scripts/distro-test.sh bookworm      # Debian 12: g++ 12, Boost 1.74
#   sudo scripts/distro-test.sh trixie        # Debian 13: g++ 14, Boost 1.83
#
# Needs root, debootstrap and the Debian mirror. The chroot stays in
# $KX_CHROOT_DIR (default /var/tmp/kx-distro/<release>) so a second run skips
# the bootstrap; delete it for a cold start. When ../shared sits beside the
# checkout it is copied too, so the tests that use it run.
set -euo pipefail

release="${1:?usage: distro-test.sh bookworm|trixie}"
mirror="${KX_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
root="${KX_CHROOT_DIR:-/var/tmp/kx-distro/$release}"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"

if [ "$(id -u)" -ne 0 ]; then
  echo "distro-test.sh: run as root (debootstrap and chroot need it)" >&2
  exit 1
fi
command -v debootstrap >/dev/null || { apt-get update && apt-get install -y debootstrap; }

if [ ! -x "$root/usr/bin/git" ]; then
  echo "== bootstrapping $release into $root"
  rm -rf "$root"
  mkdir -p "$root"
  debootstrap --variant=minbase --include=git,make,ca-certificates "$release" "$root" "$mirror"
fi

cleanup() {
  for m in dev/pts dev proc sys; do
    mountpoint -q "$root/$m" && umount -l "$root/$m" || true
  done
}
trap cleanup EXIT
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf"

echo "== fresh clone of $(git -C "$source_dir" rev-parse --short HEAD)"
rm -rf "$root/work"
mkdir -p "$root/work"
git clone --quiet "$source_dir" "$root/work/main"
if [ -d "$source_dir/../shared" ]; then
  cp -r "$source_dir/../shared" "$root/work/shared"
fi

echo "== make test on $release"
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb \
  bash -c 'cd /work/main && . /etc/os-release && echo "$PRETTY_NAME" && time make test'
