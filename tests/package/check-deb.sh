#!/usr/bin/env bash
# check-deb.sh BUILD PREFIX: builds the packages from BUILD's programs into a scratch folder, unpacks them and
# fails with one line per fault. Exit 77 (skipped) without dpkg-deb or cpack.
set -uo pipefail
build=$1
prefix=${2#/}
for tool in dpkg-deb cpack readelf; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }
deb=$(ls "$work"/cpack/qta-talvora_*.deb)
settings_deb=$(ls "$work"/cpack/qta-talvora-settings_*.deb)
simulators_deb=$(ls "$work"/cpack/qta-talvora-simulators_*.deb)
[ "$(ls "$work"/cpack/*.deb | wc -l)" -eq 3 ] || fault "not three packages: $(ls "$work"/cpack/*.deb)"

# Each package holds the programs of its role, and only those.
holds() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./||'; }
declare -A role=([QTA_TALVORA]=$deb [qta-reg]=$deb [qta-sc]=$deb [faceid-cmd]=$deb [libFaceId.so]=$deb
  [QTA_TALVORA_Settings]=$settings_deb [qta-talvora-settings]=$settings_deb [faceid-sim]=$simulators_deb
  [factorial-sim]=$simulators_deb [cloud-sim]=$simulators_deb [biostar-sim]=$simulators_deb)
for file in "${!role[@]}"; do
  for package in "$deb" "$settings_deb" "$simulators_deb"; do
    if holds "$package" | grep -qx "$prefix/lib/qta/$file"; then
      [ "$package" = "${role[$file]}" ] || fault "$(basename "$package") holds $file"
    elif [ "$package" = "${role[$file]}" ]; then
      fault "$(basename "$package") lacks $file"
    fi
  done
done

root=$work/root
for package in "$deb" "$settings_deb" "$simulators_deb"; do dpkg -x "$package" "$root"; done
dpkg-deb -e "$deb" "$work/control"
programs=$root/$prefix/lib/qta

for file in "${!role[@]}"; do
  [ "$file" = qta-talvora-settings ] && continue
  [ -f "$programs/$file" ] || { fault "missing $prefix/lib/qta/$file"; continue; }
  runpath=$(readelf -d "$programs/$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$file" = libFaceId.so ] || [ -x "$programs/$file" ] || fault "$file is not executable"
  [ "$runpath" = '$ORIGIN' ] || fault "$file has the run path '$runpath', not \$ORIGIN"
  if strings "$programs/$file" | grep -qF "$build"; then fault "$file names the build folder $build"; fi
done
for link in QTA_TALVORA QTA_TALVORA_Settings qta-reg qta-sc; do
  [ "$(readlink "$root/$prefix/bin/$link")" = "../lib/qta/$link" ] || fault "$prefix/bin/$link is not a link to ../lib/qta/$link"
done
# The unpacked programs run from their new folder: $ORIGIN finds libFaceId.so there.
"$programs/QTA_TALVORA" --version | grep -q '^QTA_TALVORA V\.' || fault "the unpacked QTA_TALVORA does not run"
"$programs/qta-sc" --help >/dev/null || fault "the unpacked qta-sc does not run"
for program in qta-reg qta-sc QTA_TALVORA_Settings; do
  "$programs/$program" --version | grep -qx "$program [0-9.]*" || fault "$program --version does not give its version"
done
QT_QPA_PLATFORM=offscreen "$programs/QTA_TALVORA_Settings" --help | grep -q '^Usage: QTA_TALVORA_Settings' ||
  fault "QTA_TALVORA_Settings --help gives no usage"
deployment=$root/etc/qta/qta-deployment.ini
# Run by a user who cannot read the deployment file (no polkit to make it root), the settings program says what
# to do instead, on standard error as in its window (which stays until closed: timeout ends it).
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$work"
  setpriv --reuid=65534 --regid=65534 --clear-groups env QT_QPA_PLATFORM=offscreen QTA_DEPLOYMENT="$deployment" \
    timeout 10 "$programs/QTA_TALVORA_Settings" 2>"$work/as-user.err" >/dev/null
  grep -q 'Start it as root (sudo QTA_TALVORA_Settings), or install polkitd' "$work/as-user.err" ||
    fault "the settings program run as a user says: $(head -2 "$work/as-user.err" | tr '\n' ' ')"
fi
# A manual page per program, from its --help.
for page in man8/QTA_TALVORA.8 man8/qta-reg.8 man8/qta-sc.8 man8/QTA_TALVORA_Settings.8 man1/faceid-cmd.1 \
  man1/faceid-sim.1 man1/factorial-sim.1 man1/cloud-sim.1 man1/biostar-sim.1; do
  file=$root/$prefix/share/man/$page.gz
  [ -f "$file" ] || { fault "missing $prefix/share/man/$page.gz"; continue; }
  zcat "$file" | grep -q '^\.SH DESCRIPTION' || fault "$page has no description"
done
zcat "$root/$prefix/share/man/man8/qta-reg.8.gz" | grep -q 'qta\\-reg backup FILE' ||
  fault "the page of qta-reg does not hold its --help"
for doc in qta-talvora/README.md qta-talvora/administration.md qta-talvora-settings/copyright \
  qta-talvora-simulators/copyright; do
  [ -f "$root/$prefix/share/doc/$doc" ] || fault "missing $prefix/share/doc/$doc"
done

[ "$(stat -c %a "$deployment" 2>/dev/null)" = 600 ] || fault "etc/qta/qta-deployment.ini is not mode 0600"
grep -qx /etc/qta/qta-deployment.ini "$work/control/conffiles" || fault "the deployment file is not a conffile"
[ "$(wc -l <"$work/control/conffiles")" -eq 1 ] || fault "conffiles lists more than the deployment file"
cmp -s "$root/$prefix/share/qta/factorial.tsv" "$(dirname "$0")/../../packaging/factorial.tsv" ||
  fault "share/qta/factorial.tsv is not packaging/factorial.tsv"
for file in share/applications/qta-talvora-settings.desktop share/polkit-1/actions/org.qta.talvora.settings.policy \
  lib/tmpfiles.d/qta-talvora.conf share/doc/qta-talvora/copyright share/doc/qta-talvora/changelog.gz; do
  [ -f "$root/$prefix/$file" ] || fault "missing $prefix/$file"
done
grep -q "^Exec=/$prefix/lib/qta/qta-talvora-settings$" "$root/$prefix/share/applications/qta-talvora-settings.desktop" ||
  fault "the desktop entry does not start the settings program through its launcher"
grep -qx "program=/$prefix/lib/qta/QTA_TALVORA_Settings" "$programs/qta-talvora-settings" &&
  grep -q 'pkexec "$program"' "$programs/qta-talvora-settings" || fault "the launcher does not go through pkexec"
for package in "$deb" "$settings_deb" "$simulators_deb"; do
  if dpkg-deb -c "$package" | awk '{print $2}' | grep -qv '^root/root$'; then
    fault "a file of $(basename "$package") is not owned by root"
  fi
done

for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || { fault "no executable $script"; continue; }
  sh -n "$work/control/$script" || fault "$script is not valid sh"
done
grep -q 'QTA_PURGE_DATA' "$work/control/postrm" || fault "postrm does not keep the data by default"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libsqlite3 libcurl4 libssl3 libfmt; do
  [[ $depends == *"$library"* ]] || fault "Depends lacks $library: $depends"
done
for library in libgtest libqt6 libcpp-httplib; do
  [[ $depends != *"$library"* ]] || fault "the service's Depends names $library: $depends"
done
settings_depends=$(dpkg-deb -f "$settings_deb" Depends)
for dependency in libqt6widgets6 "qta-talvora (= "; do
  [[ $settings_depends == *"$dependency"* ]] || fault "the settings program's Depends lacks $dependency: $settings_depends"
done
[[ $(dpkg-deb -f "$simulators_deb" Depends) == *libcpp-httplib* ]] || fault "the simulators' Depends lacks cpp-httplib"

[ "$faults" -eq 0 ] || exit 1
echo "packages ok: $(cd "$work/cpack" && ls ./*.deb | tr '\n' ' ')"
