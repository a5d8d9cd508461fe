#!/usr/bin/env bash
# check-systemd.sh BUILD: the packages made from BUILD's programs, installed in a Debian 12 container booted by
# systemd-nspawn, and the service handled by a real systemd: install, start, stop, restart, a punch delivered
# through loopback simulators, a crash, a start that fails, journal priorities, upgrades, remove, purge, install
# after remove. The root is made once per build folder (BUILD/systemd-root); each run boots it with a volatile
# overlay, so it stays as it was made.
#
# What it starts it ends, and nothing else: nspawn, by its pid, in a cgroup made for it alone (the test's own
# shell never enters it); what the container leaves running, only through that cgroup. Commands reach the
# container through nsenter in a session of their own, so no signal sent inside can reach this script's process
# group. Exit 77 (skipped) with one line where nspawn cannot run; one line per fault otherwise.
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "systemd-nspawn needs root"
for tool in systemd-nspawn nsenter setsid cpack dpkg-deb findmnt; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
trees=(/sys/fs/cgroup/systemd /sys/fs/cgroup/unified)
for tree in "${trees[@]}"; do [ -w "$tree" ] || skip "no writable cgroup tree $tree for a container"; done
root=$build/systemd-root
"$here/systemd-root.sh" "$root" || exit $?

started=$(date +%s.%N)
work=$(mktemp -d)
machine=qta$$
group=qta-nspawn-$$-$RANDOM
made=()
nspawn=
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }
ours() { findmnt -rn -o TARGET | grep -F -e "$root" -e "$work"; }
mounts_before=$(ours)

cleanup() {
  local status=$? left=0
  if [ -n "$nspawn" ]; then
    # nspawn halts the container on SIGTERM; a second signal ends it at once.
    kill -TERM "$nspawn" 2>/dev/null
    for _ in $(seq 150); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$nspawn" 2>/dev/null
    wait "$nspawn" 2>/dev/null
  fi
  # Whatever the container left running is in the group made for nspawn: the kernel ends that group's
  # processes and only those.
  for group_dir in "${made[@]}"; do
    [ -e "$group_dir/cgroup.kill" ] && echo 1 >"$group_dir/cgroup.kill" 2>/dev/null
  done
  for group_dir in "${made[@]}"; do
    for _ in $(seq 50); do
      find "$group_dir" -depth -type d -exec rmdir {} + 2>/dev/null
      [ -d "$group_dir" ] || break
      sleep 0.1
    done
    [ ! -d "$group_dir" ] || { echo "FAULT: the cgroup $group_dir stays"; left=1; }
  done
  # nspawn's propagation folder of the machine, where /run is no tmpfs it leaves it.
  rmdir "/run/systemd/nspawn/propagate/$machine" 2>/dev/null
  [ "$(ours)" = "$mounts_before" ] || { echo "FAULT: mounts stay: $(ours | tr '\n' ' ')"; left=1; }
  rm -rf "$work"
  [ "$left" -eq 0 ] || exit 1
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The packages as scripts/package makes them, and the service's the same a version later for the upgrades.
(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
mkdir -p "$work/debs"
cp "$work"/cpack/qta-talvora_*.deb "$work/debs/first.deb"
cp "$work"/cpack/qta-talvora-simulators_*.deb "$work/debs/simulators.deb"
cp "$work"/cpack/qta-talvora-settings_*.deb "$work/debs/settings.deb"
dpkg-deb -R "$work/debs/first.deb" "$work/next"
sed -i 's/^Version: .*/&+next/' "$work/next/DEBIAN/control"
sed -i 's/^Description=.*/& (next)/' "$work/next/lib/systemd/system/QTA_TALVORA_Service.service"
dpkg-deb -b "$work/next" "$work/debs/next.deb" >/dev/null

boot_started=$(date +%s.%N)
for tree in "${trees[@]}"; do
  mkdir "$tree/$group" || skip "cannot make a cgroup for the container in $tree"
  made+=("$tree/$group")
done
# The launching shell puts itself (and so the nspawn it becomes) into the group, never this script.
ROOT=$root DEBS=$work/debs MACHINE=$machine sh -c 'for group_dir; do echo $$ >"$group_dir/cgroup.procs" || exit 1; done
  exec systemd-nspawn --quiet --boot --register=no --keep-unit --private-network --console=pipe \
    --volatile=overlay --directory="$ROOT" --bind-ro="$DEBS:/debs" --machine="$MACHINE"' launch "${made[@]}" \
  </dev/null >"$work/console.log" 2>&1 &
nspawn=$!

# The container's init: nspawn's child that is pid 1 in its own namespace.
init=
for _ in $(seq 100); do
  for child in $(cat "/proc/$nspawn/task/$nspawn/children" 2>/dev/null); do
    [ "$(awk '/^NSpid:/ {print $NF}' "/proc/$child/status" 2>/dev/null)" = 1 ] && init=$child
  done
  [ -n "$init" ] && break
  kill -0 "$nspawn" 2>/dev/null || break
  sleep 0.1
done
[ -n "$init" ] || skip "systemd-nspawn did not boot the container: $(tail -1 "$work/console.log")"
in_box() { # in_box COMMAND: a shell command in the container, at most 3 minutes
  timeout 180 setsid --wait nsenter --target "$init" --all --root --wd \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 bash -c "$1" </dev/null
}
state=
for _ in $(seq 300); do
  state=$(in_box 'systemctl is-system-running' 2>/dev/null)
  case "$state" in running | degraded) break ;; esac
  sleep 0.1
done
case "$state" in running | degraded) ;; *) skip "the container's systemd did not come up ($state)" ;; esac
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
wait_for() { # wait_for WHAT TEST [SECONDS]: the shell test becomes true in the container in time (30 s)
  for _ in $(seq $((${3:-30} * 10))); do in_box "$2" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fault "$1"
  return 1
}

# The service's package needs neither Qt nor the HTTP server library (the root has neither); the settings
# program's does.
refuse "the root holds Qt" 'ls /usr/lib/x86_64-linux-gnu/libQt6Core.so.6'
expect "the package does not install" 'dpkg -i /debs/first.deb'
refuse "the settings package installs without Qt" 'dpkg -i /debs/settings.deb; r=$?; dpkg -r qta-talvora-settings >/dev/null 2>&1; exit $r'
expect "the simulators do not install" 'dpkg -i /debs/simulators.deb'

# Installed: enabled, not started (it waits for its settings), registered, with a key of the site's own and the
# Factorial paths.
expect "the unit is not enabled after install" "systemctl is-enabled $unit"
[ "$(active)" = inactive ] || fault "the service runs right after install: $(active)"
expect "the service is not registered after install" 'qta-reg get QTA_TALVORA_Service ImagePath'
refuse "the deployment file keeps the template's key" "grep -q '^key = $(sed -n 's/^key = //p' "$here/../../packaging/qta-deployment.ini")\$' /etc/qta/qta-deployment.ini"
expect "the unit is not the package's" "systemctl show -P FragmentPath $unit | grep -qx /lib/systemd/system/$unit"
expect "the Factorial paths are not stored at install" \
  '[ "$(qta-reg get QTA_TALVORA_CONF endpoint_toggle)" = /api/2026-07-01/resources/attendance/shifts/toggle_clock ]'

# The unit's confinement as systemd rates it (0 best, 10 worst).
exposure=$(in_box "systemd-analyze security --no-pager $unit" 2>/dev/null | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
awk -v e="${exposure:-99}" 'BEGIN {exit !(e <= 2.0)}' || fault "systemd-analyze security rates the unit '${exposure}', over 2.0"
echo "systemd-analyze security: $exposure"

# A punch at a simulated terminal reaches the simulated Factorial through the service run by systemd.
sims=/usr/lib/qta
expect "the simulators do not start" "
  systemd-run -q --unit=sim-terminal $sims/faceid-sim --port 9922 &&
  systemd-run -q --unit=sim-factorial $sims/factorial-sim --port 8481 --employees 5 --api-key k &&
  systemd-run -q --unit=sim-cloud $sims/cloud-sim --port 8480 --user qta-dev --password qta-dev-password --base-path /api_services/license_norvane/src/public"
# The deployment file's cloud account is the template's, which cloud-sim takes.
conf=QTA_TALVORA_CONF
expect "the service cannot be configured" "
  printf '%s\t%s\t%s\t%s\n' QTA_LICENSE id_license sz TEST-0001 \
    $conf hanvon-api-ip-1 sz 127.0.0.1 $conf hanvon-api-port-1 sz 9922 $conf hanvon-api-type-1 sz F710-Alg-26 \
    $conf 1_tnakey_0_url sz io $conf factorial-api-name-1 sz Test $conf factorial-api-url-1 sz http://127.0.0.1:8481 \
    $conf hanvon-id sz id $conf CBX_identity_type_for_new_user dword 0 \
    $conf refresh-punch-timer-periodically-start-time dword 0 $conf refresh-punch-timer-periodically-repetitions dword 30 \
    $conf refresh-punch-timer-periodically-descripcio sz punches \
    $conf refresh-users-timer-periodically-start-time dword 0 $conf refresh-users-timer-periodically-repetitions dword 600 \
    $conf refresh-users-timer-periodically-descripcio sz users >/tmp/settings.tsv &&
  qta-reg import /tmp/settings.tsv && echo k | qta-reg set $conf factorial-api-key-1 secret"
expect "a punch cannot be made at the terminal" \
  "$sims/faceid-cmd 127.0.0.1 9922 \"AddRecord(time=\\\"\$(date -d '10 minutes ago' '+%Y-%m-%d %H:%M:%S')\\\" id=\\\"1\\\" name=\\\"t\\\" workcode=\\\"0\\\")\""
sim_requests='exec 3<>/dev/tcp/127.0.0.1/8481 && printf "GET /__sim/requests HTTP/1.0\r\nConnection: close\r\n\r\n" >&3 && cat <&3'
expect "systemctl start fails" "systemctl start $unit"
[ "$(active)" = active ] || fault "the service is not active after start: $(active)"
# The punch task's first tick comes a minute after the start.
wait_for "the punch does not reach Factorial from the service under systemd" "($sim_requests) | grep -q toggle_clock" 120 ||
  in_box "journalctl -u $unit -o cat --no-pager | tail -5"

expect "qta-sc query does not show it running" "qta-sc query QTA_TALVORA_Service | grep -q 'STATE *: 4 '"
expect "qta-sc stop fails" 'qta-sc stop QTA_TALVORA_Service'
[ "$(active)" = inactive ] || fault "the service is not stopped by qta-sc stop: $(active)"
expect "qta-sc start fails" "qta-sc start QTA_TALVORA_Service | grep -q 'STATE *: 4 '"
before=$(main_pid)
expect "systemctl restart fails" "systemctl restart $unit"
after=$(main_pid)
[ "$after" != "$before" ] && [ "${after:-0}" -gt 1 ] || fault "restart kept the process $before (now '$after')"

# A crash: kill -9 of the main process, seen by qta-sc query, and systemd starts it again.
if [ "${after:-0}" -gt 1 ]; then
  expect "kill -9 of the service fails" "kill -9 $after"
  wait_for "systemd does not see the crash" "systemctl show -P SubState $unit | grep -qx auto-restart"
  in_box 'qta-sc query QTA_TALVORA_Service' >"$work/query" 2>&1
  query_status=$?
  [ "$query_status" -eq 1 ] || fault "qta-sc query after a crash exits $query_status, not 1"
  grep -q 'STATE *: 1  STOPPED' "$work/query" || fault "qta-sc query after a crash: $(tr '\n' ' ' <"$work/query")"
  grep -q 'REASON.*signal 9.*starts it again' "$work/query" || fault "qta-sc query gives no reason after a crash"
  wait_for "systemd does not restart the service after kill -9" \
    "systemctl is-active -q $unit && [ \$(systemctl show -P MainPID $unit) != $after ]"
fi

# Journal priorities: the service's informational lines are not errors, its failures are.
in_box "journalctl -u $unit -o cat -p info..info --no-pager" >"$work/journal" 2>&1
grep -q 'Start - V\.' "$work/journal" || fault "the start is not an informational line of the journal"

# A start that fails on its settings fails, for systemctl and for qta-sc.
expect "systemctl stop fails" "systemctl stop $unit"
expect "the deployment file cannot be moved" 'mv /etc/qta/qta-deployment.ini /etc/qta/away.ini'
refuse "systemctl start succeeds without the deployment file" "systemctl start $unit"
refuse "qta-sc start succeeds without the deployment file" 'qta-sc start QTA_TALVORA_Service'
expect "the deployment file cannot be put back" 'mv /etc/qta/away.ini /etc/qta/qta-deployment.ini'
in_box "journalctl -u $unit -o cat -p err --no-pager" >"$work/errors" 2>&1
grep -q 'qta-deployment.ini' "$work/errors" || fault "the failed start is not an error in the journal: $(tail -2 "$work/errors" | tr '\n' ' ')"
! grep -q 'Start - V\.' "$work/errors" || fault "the journal holds the start as an error"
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
expect "qta-reg set fails" 'echo s3cret | qta-reg set QTA_TALVORA_CONF qta-password secret'
expect "systemctl start fails before remove" "systemctl start $unit"
expect "remove fails" 'dpkg -r qta-talvora-simulators qta-talvora'
[ "$(active)" != active ] || fault "the service runs after remove"
refuse "the service stays registered after remove" 'qta-reg get QTA_TALVORA_Service ImagePath'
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
echo "systemd ok in $(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.0f", b - a}') s"
