#!/usr/bin/env bash
# check-deb.sh BUILD PREFIX: builds the package from BUILD's programs into a scratch folder, unpacks it and fails
# with one line per fault. Exit 77 (skipped) without dpkg-deb or cpack.
set -uo pipefail
build=$1
prefix=${2#/}
for tool in dpkg-deb cpack readelf; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/cpack/*.deb)
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }

root=$work/root
dpkg -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
programs=$root/$prefix/lib/qta

for file in QTA_TALVORA QTA_TALVORA_Settings qta-reg qta-sc faceid-cmd faceid-sim factorial-sim cloud-sim biostar-sim \
  libFaceId.so; do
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

deployment=$root/etc/qta/qta-deployment.ini
[ "$(stat -c %a "$deployment" 2>/dev/null)" = 600 ] || fault "etc/qta/qta-deployment.ini is not mode 0600"
grep -qx /etc/qta/qta-deployment.ini "$work/control/conffiles" || fault "the deployment file is not a conffile"
[ "$(wc -l <"$work/control/conffiles")" -eq 1 ] || fault "conffiles lists more than the deployment file"
cmp -s "$root/$prefix/share/qta/factorial.tsv" "$(dirname "$0")/../../packaging/factorial.tsv" ||
  fault "share/qta/factorial.tsv is not packaging/factorial.tsv"
for file in share/applications/qta-talvora-settings.desktop share/polkit-1/actions/org.qta.talvora.settings.policy \
  lib/tmpfiles.d/qta-talvora.conf share/doc/qta-talvora/copyright share/doc/qta-talvora/changelog.gz; do
  [ -f "$root/$prefix/$file" ] || fault "missing $prefix/$file"
done
grep -q "^Exec=pkexec /$prefix/lib/qta/QTA_TALVORA_Settings$" "$root/$prefix/share/applications/qta-talvora-settings.desktop" ||
  fault "the desktop entry does not start the settings program through pkexec"
if dpkg-deb -c "$deb" | awk '{print $2}' | grep -qv '^root/root$'; then fault "a file is not owned by root"; fi

for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || { fault "no executable $script"; continue; }
  sh -n "$work/control/$script" || fault "$script is not valid sh"
done
grep -q 'QTA_PURGE_DATA' "$work/control/postrm" || fault "postrm does not keep the data by default"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libsqlite3 libcurl4 libssl3 libqt6widgets6 libfmt; do
  [[ $depends == *"$library"* ]] || fault "Depends lacks $library: $depends"
done
[[ $depends != *libgtest* ]] || fault "Depends names GoogleTest: $depends"

[ "$faults" -eq 0 ] || exit 1
echo "package ok: $(basename "$deb")"
