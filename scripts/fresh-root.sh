#!/usr/bin/env bash
# Runs one of the project's commands as a newcomer would: in a fresh minimal Debian 12 root (debootstrap
# --variant=minbase, plus git and ca-certificates, nothing else) holding a clone of this repository's
# HEAD, as root. A command whose package list misses something fails here, however much this machine
# has installed. Debian's debootstrap must be installed; the network must reach Debian's archive.
#
# The minimal root is made once and kept as a tarball in the cache folder (default build/fresh-root);
# every run unpacks a new copy of it (in /var/tmp, or TMPDIR), so runs never see each other's packages. The copy's /proc, /sys (with
# its submounts), /dev and /dev/pts are bind mounts that are undone on every way out, and the copy is removed unless
# --keep is given. Prints the command's own output and, last, how long it took and its status.
#
# Usage: scripts/fresh-root.sh [--cache DIR] [--keep] -- COMMAND [ARGUMENT...]
#   e.g. scripts/fresh-root.sh -- scripts/demo.sh
#        scripts/fresh-root.sh -- scripts/test.sh --windows-only
set -u -o pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)" || exit 1
usage() { sed -n 's/^# \{0,1\}Usage: //p' "$0"; }

cache="$root/build/fresh-root"
keep=0
while (($#)); do
  case "$1" in
    --cache) (($# >= 2)) || { usage >&2; exit 2; }; cache=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --) shift; break ;;
    -h | --help) usage; exit 0 ;;
    *) break ;;
  esac
done
(($#)) || { usage >&2; exit 2; }
((EUID == 0)) || { echo "fresh-root.sh: must run as root (debootstrap, chroot, mounts)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "fresh-root.sh: needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }

mkdir -p "$cache" || exit 1
tarball="$cache/bookworm-minbase.tar"
mirror=${OSSIVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
if [[ ! -s $tarball ]]; then
  echo "== fresh-root: making the minimal root once ($tarball)"
  base=$(mktemp -d "$cache/base.XXXXXX") || exit 1
  if ! debootstrap --variant=minbase --include=git,ca-certificates bookworm "$base" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
     ! tar -C "$base" -cf "$tarball.part" . || ! mv "$tarball.part" "$tarball"; then
    echo "fresh-root.sh: debootstrap failed; see $cache/debootstrap.log" >&2
    rm -rf "$base" "$tarball.part"
    exit 1
  fi
  rm -rf "$base"
fi

# The copy lives outside the source tree: its /dev and /proc are the machine's own while it runs, and
# nothing that walks or cleans the tree (rm -rf build, a grep) may reach into them.
work=$(mktemp -d "${TMPDIR:-/var/tmp}/ossivane-fresh-root.XXXXXX") || exit 1
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null; done
  if ((keep)); then echo "== fresh-root: kept $work"; else rm -rf --one-file-system "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

tar -C "$work" -xf "$tarball" || exit 1
# It is the root folder, which every user must be able to enter: mktemp made it (and the tarball's
# top folder, which tar restores) for its owner alone, and a package that runs a step as its own user
# (munge makes its key as munge) would fail.
chmod 755 "$work" || exit 1
cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null
# The certificates this machine trusts go in with the command: where the network's way to the npm
# registry signs its own certificates, this machine trusts that signer, and a new one set up there
# would too. Only Node.js (npm) reads them from here; apt fetches Debian's archive as it is.
trust=()
if [[ -s /etc/ssl/certs/ca-certificates.crt ]]; then
  cp /etc/ssl/certs/ca-certificates.crt "$work/etc/ossivane-host-trust.crt" &&
    trust=(NODE_EXTRA_CA_CERTS=/etc/ossivane-host-trust.crt)
fi
for m in proc sys dev dev/pts; do
  mkdir -p "$work/$m"
  # /sys with what is mounted under it (the control groups' file system, which Slurm's node daemon
  # reads), as a real root has it; kept from passing mount events back to this machine's.
  case $m in
    proc) mount -t proc proc "$work/proc" ;;
    sys) mount --rbind /sys "$work/sys" && mount --make-rslave "$work/sys" ;;
    *) mount --bind "/$m" "$work/$m" ;;
  esac || exit 1
  mounted+=("$work/$m")
done
git clone -q "$root" "$work/src/ossivane" || exit 1
git -C "$work/src/ossivane" checkout -q "$(git -C "$root" rev-parse HEAD)" || exit 1

echo "== fresh-root: $* (in $work, at $(git -C "$root" rev-parse --short HEAD))"
start=$(date +%s)
chroot "$work" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb LANG=C.UTF-8 "${trust[@]}" \
  bash -c 'cd /src/ossivane && exec "$@"' bash "$@"
status=$?
echo "== fresh-root: $* took $(($(date +%s) - start)) s, status $status"
exit $status
