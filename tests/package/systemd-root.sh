#!/usr/bin/env bash
# systemd-root.sh FOLDER: makes FOLDER a Debian 12 root that boots under systemd-nspawn and holds what the
# product's packages depend on, so that they install in a container without a network. Made once: a root that
# is there is kept; two callers at once make it once. Exit 77 with one line when it cannot be made (no
# debootstrap, no way to the package registry).
set -uo pipefail
root=$1
[ -x "$root/lib/systemd/systemd" ] && exit 0
command -v debootstrap >/dev/null || { echo "skipped: debootstrap is not installed"; exit 77; }
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
[ -x "$root/lib/systemd/systemd" ] && exit 0

# The registry apt is configured with, else Debian's own.
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 !~ /^\[/ && $3 == "bookworm" {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
# systemd and the helpers of maintainer scripts, then the libraries the packages link.
include=systemd,systemd-sysv,dbus,init-system-helpers,adduser,ca-certificates
include+=,libcurl4,libsqlite3-0,libfmt9,libssl3,libcpp-httplib0.11
partial=$root.partial
rm -rf "$partial"
if ! debootstrap --variant=minbase --include="$include" bookworm "$partial" "$mirror" >"$root.log" 2>&1; then
  rm -rf "$partial"
  echo "skipped: debootstrap of Debian 12 from $mirror failed (see $root.log)"
  exit 77
fi
# Only what the tests look at runs at boot.
for unit in apt-daily.timer apt-daily-upgrade.timer dpkg-db-backup.timer e2scrub_all.timer fstrim.timer \
  systemd-timesyncd.service console-getty.service getty@.service; do
  ln -sf /dev/null "$partial/etc/systemd/system/$unit"
done
rm -rf "$partial/var/cache/apt/archives/"*.deb
mv "$partial" "$root"
