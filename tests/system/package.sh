#!/usr/bin/env bash
# The Debian package, checked as Debian checks one (lintian, with no error and no
# warning) and installed for real and used as a user uses an installed program: started
# by name from a folder of its own with a fresh home, its menu entry, software-centre
# metadata, licence, changelog and manual pages, the capture, and a purge that must leave
# none of its files behind. Last, a second build of the same sources in another folder,
# minutes later, must give the same package byte for byte.
# Usage: package.sh SOURCE_DIR PACKAGE_BUILD_DIR
# It installs into the system, so it needs root; without root it cannot run (skipped, or
# in CI failed: tests/system/cannot_run.sh).
set -uo pipefail

source_dir=$1 package_build=$2
source "$(dirname "${BASH_SOURCE[0]}")/cannot_run.sh"
fail() { echo "FAIL (package): $*"; exit 1; }

[[ $(id -u) -eq 0 ]] || cannot_run "installing the package needs root (apt-get, dpkg)"
command -v apt-get >/dev/null || cannot_run "no apt-get: not a Debian system"

# The package is installed into the system: two runs of this test on one machine (two
# checkouts' test runs) take turns.
exec 9>/run/lock/velorin-package-test
flock 9

source "$(dirname "${BASH_SOURCE[0]}")/case_work.sh"
installed_here=0
undo_case() {
  # A failed run must not leave the package on the machine.
  if ((installed_here)) && dpkg-query -W velorin >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove --purge -y -qq velorin >/dev/null 2>&1
  fi
}

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"


# --- Build, check and install ------------------------------------------------------
deb=$("$source_dir/scripts/package" "$package_build" 2>"$work/package.log" | tail -n 1)
[[ -f $deb ]] || { tail -n 30 "$work/package.log"; fail "scripts/package made no package"; }
[[ $(basename "$deb") =~ ^velorin_[0-9][0-9.]*_[a-z0-9]+\.deb$ ]] || fail "package named $(basename "$deb")"
cp "$deb" "$work/first.deb"

# Debian's own checker, as a new user or a distribution would run it. Its notes of
# severity "info" (hardening details) are allowed; errors and warnings are not.
lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 ||
  fail "lintian finds: $(grep -v 'root privileges' "$work/lintian.txt")"

# Every time stamp in the package is the release's: the last commit's, or where the
# sources have no history, the changelog's newest entry's (see the end).
epoch=$("$source_dir/packaging/release_time.sh" "$source_dir") || fail "the sources give no release time"
stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M')
newer=$(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv | grep -v " $stamp " | head -n 3)
[[ -z $newer ]] || fail "files not stamped with the release's time ($stamp): $newer"
dpkg-query -W velorin >/dev/null 2>&1 && echo "note: velorin was installed already; it is replaced and removed"
installed_here=1
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" >"$work/install.log" 2>&1 ||
  { tail -n 20 "$work/install.log"; fail "apt-get could not install $deb"; }
version=$(dpkg-query -W -f='${Version}' velorin)
dpkg -L velorin >"$work/files.txt"

for f in /usr/bin/velorin /usr/bin/velorin-capture /usr/share/velorin/velorin.mp3 \
         /usr/share/velorin/imagenes/fuente.jpg /usr/share/icons/hicolor/256x256/apps/velorin.png \
         /usr/share/man/man6/velorin.6.gz /usr/share/man/man1/velorin-capture.1.gz; do
  [[ -f $f ]] || fail "$f is not installed"
done
[[ ! -e /usr/share/velorin/config.ini ]] || fail "a config.ini was installed with the data"
home="$work/home" elsewhere="$work/elsewhere"
mkdir -p "$home" "$elsewhere"

# Asked for its version, the show answers before it makes any file.
answer=$(cd "$elsewhere" && env -u XDG_CONFIG_HOME HOME="$home" velorin --version)
[[ $answer == "velorin $version" ]] || fail "velorin --version says '$answer'"
[[ -z $(find "$home" "$elsewhere" -mindepth 1) ]] || fail "velorin --version made files"
[[ $(velorin-capture --version) == "velorin-capture $version" ]] || fail "velorin-capture --version is wrong"

# --- The licence and the changelog ----------------------------------------------------
# The copyright file carries LICENSE's holder and its text word for word, in Debian's
# form (lintian has checked that form).
doc=/usr/share/doc/velorin
[[ -f $doc/copyright ]] || fail "$doc/copyright is not installed"
holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
[[ -n $holder ]] || fail "LICENSE names no copyright holder"
grep -qx "Copyright: $holder" "$doc/copyright" || fail "the copyright file does not name '$holder'"
maintainer=$(dpkg-query -W -f='${Maintainer}' velorin)
[[ $maintainer == *"<"*@*">" && $maintainer != *.invalid\> ]] || fail "the maintainer is '$maintainer'"
grep -qxF "Upstream-Contact: $maintainer" "$doc/copyright" ||
  fail "the copyright file's contact is not the maintainer: $(grep ^Upstream-Contact "$doc/copyright")"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" >"$work/grant.txt"
[[ -s "$work/grant.txt" ]] || fail "LICENSE holds no MIT grant"
# The stand-alone paragraph that holds the licence's text: its first line names it.
awk 'BEGIN { RS = "" } /^License: Expat\n / { print }' "$doc/copyright" | tail -n +2 |
  sed 's/^ //; s/^\.$//' >"$work/copied.txt"
diff "$work/grant.txt" "$work/copied.txt" >"$work/licence.diff" ||
  fail "the copyright file's licence is not LICENSE's: $(head -n 8 "$work/licence.diff")"
# The changelog starts at this release, and the package's version is its newest entry's.
[[ -f $doc/changelog.gz ]] || fail "$doc/changelog.gz is not installed"
zcat "$doc/changelog.gz" >"$work/changelog" || fail "the changelog is not gzip"
[[ $(dpkg-parsechangelog -l "$work/changelog" -S Version) == "$version" ]] ||
  fail "the changelog's newest entry is not $version"
[[ $(dpkg-parsechangelog -l "$work/changelog" --all -S Version | tail -n 1) == 1.0.0 ]] ||
  fail "the changelog does not start at 1.0.0"

# --- The menu entry, the software centres' metadata and the manual pages -------------
app_id=org.velorin.velorin
entry=/usr/share/applications/$app_id.desktop metainfo=/usr/share/metainfo/$app_id.metainfo.xml
[[ -f $entry && -f $metainfo ]] || fail "no $entry or $metainfo"
desktop-file-validate "$entry" || fail "the menu entry does not validate"
grep -qx "Exec=velorin" "$entry" || fail "the menu entry does not start velorin"
grep -qx "Icon=velorin" "$entry" || fail "the menu entry names another icon"
# Offline (--no-net): there is no network to fetch the screenshot's address with.
# --strict fails on any issue above the pedantic ones; validating the package's whole
# tree also finds the menu entry the metadata names and its icon.
appstreamcli validate --no-net --strict "$metainfo" >"$work/appstream.txt" 2>&1 ||
  fail "appstreamcli finds: $(cat "$work/appstream.txt")"
mkdir "$work/tree" && dpkg-deb -x "$deb" "$work/tree"
appstreamcli validate-tree --no-net --strict "$work/tree" >"$work/appstream.txt" 2>&1 ||
  fail "appstreamcli finds in the package: $(cat "$work/appstream.txt")"
xml() { xmllint --xpath "$1" "$metainfo" 2>/dev/null; }
[[ $(xml 'string(/component/id)') == "$app_id" ]] || fail "the metadata's id is not $app_id"
[[ $(xml 'string(/component/project_license)') == MIT ]] || fail "the metadata does not say MIT"
[[ $(xml 'string(/component/releases/release[1]/@version)') == "$version" ]] ||
  fail "the metadata's newest release is not $version"
[[ $(xml 'count(/component/content_rating[@type="oars-1.1"])') == 1 ]] || fail "no content rating"
grep -qi "flash" <<<"$(xml 'string(/component/description)')" ||
  fail "the metadata's description does not warn that the show flashes"
# The screenshot the metadata names is the one in the package, at the size it states.
image=$(xml 'string(/component/screenshots/screenshot[@type="default"]/image)')
[[ $image == https://*/screenshot.jpg ]] || fail "the screenshot's address is $image"
shot=$(identify -format '%m %wx%h' "$doc/screenshot.jpg" 2>/dev/null)
[[ $shot == "JPEG $(xml 'string(//screenshot/image/@width)')x$(xml 'string(//screenshot/image/@height)')" ]] ||
  fail "the packaged screenshot ($shot) is not what the metadata states"
for page in /usr/share/man/man6/velorin.6.gz /usr/share/man/man1/velorin-capture.1.gz; do
  gzip -t "$page" || fail "$page is not gzip"
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man-warnings.txt") || fail "man cannot render $page"
  [[ ! -s "$work/man-warnings.txt" ]] || fail "man warns about $page: $(cat "$work/man-warnings.txt")"
  grep -q "^NAME" <<<"$text" || fail "$page renders without its NAME section"
done
grep -q "VELORIN_AUDIO" <(man -l /usr/share/man/man6/velorin.6.gz 2>/dev/null) || fail "velorin(6) misses VELORIN_AUDIO"
grep -q -- "--duration" <(man -l /usr/share/man/man1/velorin-capture.1.gz 2>/dev/null) ||
  fail "velorin-capture(1) misses its options"

# --- The show, started by name from a folder of its own with a new home --------------
start_x 1024x768
title="the velorin demo by brask^zarv for solvenda '05"
(cd "$elsewhere" && exec env -u XDG_CONFIG_HOME HOME="$home" VELORIN_AUDIO=none velorin) >"$work/show.txt" 2>&1 &
show=$!
pids+=("$show")
running() { kill -0 "$show" 2>/dev/null; }
ended() { ! running; }
shown() { id=$(find_window "$title") || { running || fail "the show ended without a window: $(grep -v ^ALSA "$work/show.txt")"; false; }; }
wait_for "$limit" shown || fail "no window titled '$title'"
[[ $(xdotool getwindowname "$id") == "$title" ]] || fail "a window titled '$(xdotool getwindowname "$id")'"
geometry=$(xwininfo -id "$id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[[ $geometry == 640x480 ]] || fail "first-run window of $geometry, not 640x480"

# The show is black for its first two seconds, then draws its main sequence.
lit() {
  import -window root -crop 640x480+0+0 +repage "$work/shot.png" 2>/dev/null || fail "no screenshot"
  lit=$(convert "$work/shot.png" -colorspace gray -format "%[fx:mean*1000]" info: | cut -d. -f1)
  ((lit > 20))
}
wait_for "$limit" lit
[[ -n ${VELORIN_SHOTS:-} ]] && cp "$work/shot.png" "$VELORIN_SHOTS/package-installed.png"
((lit > 20)) || fail "the installed show draws nothing in $limit s (mean grey ${lit}/1000)"
running || fail "the show ended early: $(grep -v ^ALSA "$work/show.txt")"

tap_until "$id" Escape ended || fail "the show did not end at Escape"
wait "$show"
status=$?
[[ $status == 1 ]] || fail "exit status $status after Escape, not 1"

settings="$home/.config/velorin/config.ini"
[[ -f $settings ]] || fail "$settings was not created"
[[ $(cat "$settings") == $'alto 480\nancho 640\nbits 32\npantalla 0' ]] ||
  fail "first-run settings are: $(cat "$settings")"
[[ -z $(find "$elsewhere" -mindepth 1) ]] || fail "the show wrote into the folder it was started in: $(ls -A "$elsewhere")"

# --- The capture, from yet another folder, finds the installed data ------------------
mkdir -p "$work/capture"
(cd "$work/capture" && exec velorin-capture --start 3 --duration 2 --fps 10 --size 320x240 --format png -o frames) \
  >"$work/capture.txt" 2>&1 || fail "velorin-capture failed: $(tail -n 3 "$work/capture.txt")"
frames=$(find "$work/capture/frames" -name "frame-*.png" | wc -l)
((frames == 20)) || fail "$frames frames written, not 20"
[[ -f "$work/capture/frames/music.wav" ]] || fail "no music.wav beside the frames"
lit=$(convert "$work/capture/frames/frame-000049.png" -colorspace gray -format "%[fx:mean*1000]" info: | cut -d. -f1)
((lit > 20)) || fail "the captured frame at 4.9 s is black (mean grey ${lit}/1000)"

# --- Removal leaves nothing --------------------------------------------------------
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove --purge -y -qq velorin >"$work/remove.log" 2>&1 ||
  fail "apt-get could not remove velorin: $(tail -n 5 "$work/remove.log")"
installed_here=0
dpkg-query -W -f='${Status}' velorin 2>/dev/null | grep -q "install ok installed" && fail "velorin is still installed"
left=()
while read -r path; do
  [[ -f $path || -L $path ]] && left+=("$path")
done <"$work/files.txt"
((${#left[@]} == 0)) || fail "left after the purge: ${left[*]}"
[[ ! -e /usr/share/velorin ]] || fail "/usr/share/velorin is left after the purge"
command -v velorin >/dev/null && fail "a velorin is still on the PATH: $(command -v velorin)"
# --- Reproducible: the same sources built again elsewhere, later ----------------------
# A real second build, compiled from nothing, of the sources as a release tarball unpacks
# them (no .git; the commit's time in packaging/commit-time, as git archive writes it), in
# another folder, with another umask, minutes after the first: only the release's time
# may reach the package. From a checkout, the copy is of the files git tracks or would
# add, so that changes not yet committed are built too.
mkdir -p "$work/again/source"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$work/again/source" ||
    fail "could not copy the sources"
  echo "$epoch" >"$work/again/source/packaging/commit-time"
else
  tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$work/again/source" ||
    fail "could not copy the sources"
fi
again=$(cd "$work/again" && umask 027 && env -u SOURCE_DATE_EPOCH \
  "$work/again/source/scripts/package" "$work/again/build" 2>"$work/again.log" | tail -n 1)
[[ -f $again ]] || { tail -n 30 "$work/again.log"; fail "the second build made no package"; }
if ! cmp -s "$work/first.deb" "$again"; then
  mkdir "$work/again/first" "$work/again/second"
  dpkg-deb -R "$work/first.deb" "$work/again/first" && dpkg-deb -R "$again" "$work/again/second"
  fail "two builds of the same sources differ: $(diff -rq "$work/again/first" "$work/again/second" | head -n 5)"
fi

# Sources with neither history nor a commit's time (copied by hand, say) take the time of
# the changelog's newest entry, as Debian's own packages do.
echo '$Format:%ct$' >"$work/again/source/packaging/commit-time"
entry=$(sed -n 's/^ -- .*>  //p' "$source_dir/packaging/changelog" | head -n 1)
from_changelog=$("$work/again/source/packaging/release_time.sh" "$work/again/source")
[[ $from_changelog == "$(date -d "$entry" +%s)" ]] ||
  fail "without history the release time is '$from_changelog', not the changelog's $entry"
echo "PASS (package: $(basename "$deb") lintian-clean, installed, shown, captured, purged, built again the same)"
