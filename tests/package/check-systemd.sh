#!/usr/bin/env bash
# check-systemd.sh BUILD: the package made from BUILD's programs, installed in a Debian 12 container booted by
# systemd-nspawn, and the service handled by a real systemd: install, start, stop, restart, a crash, a start that
# fails, journal priorities, upgrades, remove, purge, install after remove. The root is made once per build
# folder (BUILD/systemd-root); each run boots it with a volatile overlay, so it stays as it was made. The
# container runs in a cgroup of its own that goes with it. Exit 77 (skipped) with one line where nspawn cannot
# run; one line per fault otherwise.
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "systemd-nspawn needs root"
for tool in systemd-nspawn nsenter cpack dpkg-deb; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -w /sys/fs/cgroup/systemd ] && [ -w /sys/fs/cgroup/unified ] || skip "no writable cgroup trees for a container"
root=$build/systemd-root
"$here/systemd-root.sh" "$root" || exit $?

work=$(mktemp -d)
group=qta-nspawn-$$
nspawn=
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }

cleanup() {
  if [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null; then
    kill -TERM "$nspawn" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$nspawn" 2>/dev/null
    wait "$nspawn" 2>/dev/null
  fi
  for tree in systemd unified; do
    [ -d "/sys/fs/cgroup/$tree/$group" ] || continue
    # Whatever is left in the group goes, then the groups, innermost first.
    find "/sys/fs/cgroup/$tree/$group" -name cgroup.procs -exec cat {} + 2>/dev/null | xargs -r kill -KILL 2>/dev/null
    for _ in $(seq 50); do
      find "/sys/fs/cgroup/$tree/$group" -depth -type d -exec rmdir {} + 2>/dev/null
      [ -d "/sys/fs/cgroup/$tree/$group" ] || break
      sleep 0.1
    done
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The package as scripts/package makes it, and the same one a version later for the upgrades.
(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
mkdir -p "$work/debs"
cp "$work"/cpack/qta-talvora_*.deb "$work/debs/first.deb"
dpkg-deb -R "$work/debs/first.deb" "$work/next"
sed -i 's/^Version: .*/&+next/' "$work/next/DEBIAN/control"
sed -i 's/^Description=.*/& (next)/' "$work/next/lib/systemd/system/QTA_TALVORA_Service.service"
dpkg-deb -b "$work/next" "$work/debs/next.deb" >/dev/null

boot_started=$(date +%s.%N)
for tree in systemd unified; do mkdir "/sys/fs/cgroup/$tree/$group" || skip "cannot make a cgroup for the container"; done
(
  echo "$BASHPID" >"/sys/fs/cgroup/systemd/$group/cgroup.procs"
  echo "$BASHPID" >"/sys/fs/cgroup/unified/$group/cgroup.procs"
  exec systemd-nspawn --quiet --boot --register=no --keep-unit --private-network --console=pipe \
    --volatile=overlay --directory="$root" --bind-ro="$work/debs:/debs" --machine="qta$$"
) </dev/null >"$work/console.log" 2>&1 &
nspawn=$!

# The container's init is nspawn's child.
init=
for _ in $(seq 100); do
  init=$(cat "/proc/$nspawn/task/$nspawn/children" 2>/dev/null | awk '{print $1}')
  [ -n "$init" ] && break
  kill -0 "$nspawn" 2>/dev/null || break
  sleep 0.1
done
[ -n "$init" ] || { cat "$work/console.log"; skip "systemd-nspawn did not boot the container"; }
in_box() { nsenter --target "$init" --all --root --wd env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 sh -c "$1"; }
state=
for _ in $(seq 300); do
  state=$(in_box 'systemctl is-system-running' 2>/dev/null)
  case "$state" in running | degraded) break ;; esac
  sleep 0.1
done
case "$state" in running | degraded) ;; *) cat "$work/console.log"; skip "the container's systemd did not come up ($state)" ;; esac
echo "container up in $(awk -v a="$boot_started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"

unit=QTA_TALVORA_Service.service
expect() { # expect WHAT COMMAND: the command succeeds in the container
  in_box "$2" >"$work/out" 2>&1 || fault "$1: $(tail -3 "$work/out" | tr '\n' ' ')"
}
refuse() { # refuse WHAT COMMAND: the command fails in the container
  ! in_box "$2" >"$work/out" 2>&1 || fault "$1: it succeeded: $(tail -3 "$work/out" | tr '\n' ' ')"
}
active() { in_box "systemctl is-active $unit" 2>/dev/null; }
main_pid() { in_box "systemctl show -P MainPID $unit"; }
wait_for() { # wait_for WHAT TEST: the shell test becomes true in the container within 30 s
  for _ in $(seq 300); do in_box "$2" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fault "$1"
  return 1
}

# Installed: enabled, not started (it waits for its settings), registered, with a key of the site's own.
expect "the Factorial paths are not stored at install" "[ \"\$(qta-reg get QTA_TALVORA_CONF endpoint_toggle)\" = /api/2026-07-01/resources/attendance/shifts/toggle_clock ]"
expect "the package does not install" 'dpkg -i /debs/first.deb'
expect "the unit is not enabled after install" "systemctl is-enabled $unit"
[ "$(active)" = inactive ] || fault "the service runs right after install: $(active)"
expect "the service is not registered after install" 'qta-reg get QTA_TALVORA_Service ImagePath'
refuse "the deployment file keeps the template's key" "grep -q '^key = $(sed -n 's/^key = //p' "$here/../../packaging/qta-deployment.ini")\$' /etc/qta/qta-deployment.ini"
expect "the unit is not the package's" "systemctl show -P FragmentPath $unit | grep -qx /lib/systemd/system/$unit"

# Start, stop, restart through systemctl and qta-sc.
expect "systemctl start fails" "systemctl start $unit"
[ "$(active)" = active ] || fault "the service is not active after start: $(active)"
expect "qta-sc query does not show it running" "qta-sc query QTA_TALVORA_Service | grep -q 'STATE *: 4 '"
expect "qta-sc stop fails" 'qta-sc stop QTA_TALVORA_Service'
[ "$(active)" = inactive ] || fault "the service is not stopped by qta-sc stop: $(active)"
expect "qta-sc start fails" "qta-sc start QTA_TALVORA_Service | grep -q 'STATE *: 4 '"
before=$(main_pid)
expect "systemctl restart fails" "systemctl restart $unit"
after=$(main_pid)
[ "$after" != "$before" ] && [ "$after" != 0 ] || fault "restart kept the process $before"

# A crash: kill -9 of the main process, seen by qta-sc query, and systemd starts it again.
expect "kill -9 of the service fails" "kill -9 $after"
wait_for "systemd does not see the crash" "systemctl show -P SubState $unit | grep -qx auto-restart"
in_box 'qta-sc query QTA_TALVORA_Service' >"$work/query" 2>&1
query_status=$?
[ "$query_status" -eq 1 ] || fault "qta-sc query after a crash exits $query_status, not 1"
grep -q 'STATE *: 1  STOPPED' "$work/query" || fault "qta-sc query after a crash: $(tr '\n' ' ' <"$work/query")"
grep -q 'REASON.*signal 9.*starts it again' "$work/query" || fault "qta-sc query gives no reason after a crash"
wait_for "systemd does not restart the service after kill -9" "systemctl is-active -q $unit && [ \$(systemctl show -P MainPID $unit) != $after ]"

# Journal priorities: the service's errors are errors.
in_box "journalctl -u $unit -o cat -p info --no-pager" >"$work/journal" 2>&1
[ -s "$work/journal" ] || fault "the journal holds nothing of the service"

# A start that fails on its settings fails, for systemctl and for qta-sc.
expect "systemctl stop fails" "systemctl stop $unit"
expect "the deployment file cannot be moved" 'mv /etc/qta/qta-deployment.ini /etc/qta/away.ini'
refuse "systemctl start succeeds without the deployment file" "systemctl start $unit"
refuse "qta-sc start succeeds without the deployment file" 'qta-sc start QTA_TALVORA_Service'
expect "the deployment file cannot be put back" 'mv /etc/qta/away.ini /etc/qta/qta-deployment.ini'
in_box "journalctl -u $unit -o cat -p err --no-pager" >"$work/errors" 2>&1
grep -q 'qta-deployment.ini' "$work/errors" || fault "the failed start is not an error in the journal: $(tail -2 "$work/errors" | tr '\n' ' ')"
expect "reset-failed fails" "systemctl reset-failed $unit"

# Upgrades: running, it runs the new unit; stopped, it stays stopped with the new unit.
expect "systemctl start fails before the upgrade" "systemctl start $unit"
before=$(main_pid)
expect "the upgrade with the service running fails" 'dpkg -i /debs/next.deb'
[ "$(active)" = active ] && [ "$(main_pid)" != "$before" ] || fault "the upgrade did not restart the running service"
expect "systemd does not read the new unit" "systemctl show -P Description $unit | grep -q '(next)\$'"
expect "systemctl stop fails" "systemctl stop $unit"
expect "the downgrade with the service stopped fails" 'dpkg -i /debs/first.deb'
[ "$(active)" = inactive ] || fault "the upgrade started a stopped service"
refuse "the unit of the earlier package stays loaded" "systemctl show -P Description $unit | grep -q '(next)\$'"
expect "the unit is not enabled after the upgrades" "systemctl is-enabled $unit"

# Remove: stopped, no registration, settings kept; install after remove: registered and enabled again.
expect "qta-reg set fails" 'qta-reg set QTA_TALVORA_CONF qta-password secret s3cret'
expect "systemctl start fails before remove" "systemctl start $unit"
expect "remove fails" 'dpkg -r qta-talvora'
[ "$(active)" != active ] || fault "the service runs after remove"
expect "install after remove fails" 'dpkg -i /debs/first.deb'
expect "the service is not registered after install after remove" 'qta-reg get QTA_TALVORA_Service ImagePath'
expect "the unit is not enabled after install after remove" "systemctl is-enabled $unit"
expect "a secret does not read back after install after remove" \
  '[ "$(qta-reg get QTA_TALVORA_CONF qta-password --reveal)" = s3cret ]'

# Purge keeps the hive, and the key its secrets need: after a reinstall they read back.
expect "purge fails" 'dpkg --purge qta-talvora'
refuse "purge leaves the unit enabled" "systemctl is-enabled $unit"
expect "purge does not keep the hive" 'test -f /var/lib/qta/hklm.db'
expect "install after purge fails" 'dpkg -i /debs/first.deb'
expect "a secret does not read back after purge and install" \
  '[ "$(qta-reg get QTA_TALVORA_CONF qta-password --reveal)" = s3cret ]'
expect "a purge with the data fails" 'QTA_PURGE_DATA=yes dpkg --purge qta-talvora'
refuse "purge with the data keeps it" 'test -e /var/lib/qta'

[ "$faults" -eq 0 ] || { echo "console:"; tail -20 "$work/console.log"; exit 1; }
echo "systemd ok"
