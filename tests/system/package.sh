#!/usr/bin/env bash
# The Debian package, installed for real and used as a user uses an installed program:
# started by name from a folder of its own with a fresh home, its menu entry and manual
# pages, the capture, and a purge that must leave none of its files behind.
# Usage: package.sh SOURCE_DIR PACKAGE_BUILD_DIR
# It installs into the system, so it needs root; without root it is skipped (status 77).
set -uo pipefail

source_dir=$1 package_build=$2
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL (package): $*"; exit 1; }

[[ $(id -u) -eq 0 ]] || skip "installing the package needs root (apt-get, dpkg)"
command -v apt-get >/dev/null || skip "no apt-get: not a Debian system"

work=$(mktemp -d)
pids=()
installed_here=0
cleanup() {
  for p in "${pids[@]}"; do { kill -9 "$p" && wait "$p"; } 2>/dev/null; done
  # A failed run must not leave the package on the machine.
  if ((installed_here)) && dpkg-query -W velorin >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq velorin >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"


# --- Build and install -------------------------------------------------------------
deb=$("$source_dir/scripts/package" "$package_build" 2>"$work/package.log" | tail -n 1)
[[ -f $deb ]] || { tail -n 30 "$work/package.log"; fail "scripts/package made no package"; }
[[ $(basename "$deb") =~ ^velorin_[0-9][0-9.]*_[a-z0-9]+\.deb$ ]] || fail "package named $(basename "$deb")"
dpkg-query -W velorin >/dev/null 2>&1 && echo "note: velorin was installed already; it is replaced and removed"
installed_here=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/install.log" 2>&1 ||
  { tail -n 20 "$work/install.log"; fail "apt-get could not install $deb"; }
version=$(dpkg-query -W -f='${Version}' velorin)
dpkg -L velorin >"$work/files.txt"

for f in /usr/bin/velorin /usr/bin/velorin-capture /usr/share/velorin/velorin.mp3 \
         /usr/share/velorin/imagenes/fuente.jpg /usr/share/icons/hicolor/256x256/apps/velorin.png \
         /usr/share/applications/velorin.desktop /usr/share/man/man6/velorin.6.gz \
         /usr/share/man/man1/velorin-capture.1.gz; do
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

# --- The menu entry and the manual pages ---------------------------------------------
desktop-file-validate /usr/share/applications/velorin.desktop || fail "the menu entry does not validate"
grep -qx "Exec=velorin" /usr/share/applications/velorin.desktop || fail "the menu entry does not start velorin"
grep -qx "Icon=velorin" /usr/share/applications/velorin.desktop || fail "the menu entry names another icon"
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
DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq velorin >"$work/remove.log" 2>&1 ||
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
echo "PASS (package: $(basename "$deb") installed, shown, captured, purged)"
