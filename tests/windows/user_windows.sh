#!/usr/bin/env bash
# The release zip under Wine as a Windows user meets it, on an X server of its own. A
# program started from Explorer has no console, so every ending the show's own boxes do
# not explain must come in a box too: tests/windows/end_show.exe reads each box's text and
# answers it. One case per run:
#   folders      unzipped into a folder named with accents and CJK ("Démo Ü 日本"), with
#                %APPDATA% under such a name too: started in its folder it reads the
#                config.ini there; started from another folder it makes its first-run
#                settings in %APPDATA%\velorin\config.ini (Windows line ends, a 640 x 480
#                window) and next time opens the window the user wrote there; where that
#                settings folder cannot be made, the line saying so comes in a box too.
#   no-data      velorin.exe alone (as when started from inside the zip): the line naming
#                where it looked for its data, and the same words in a box; status 1.
#   no-settings  an empty config.ini, none at all (made empty), and one that cannot be
#                read (a folder): the boxes "Error al crear la ventana" and, at exit, "No
#                se pudo desregistrar la clase.", as on Linux; status 1. The unreadable
#                one's line comes in a box first.
#   pictures     the table of hostile pictures below, each as imagenes/kiwi.jpg, on this
#                build and on the Linux build: the same outcome (plays, or status 1), the
#                same lines on standard error, and on Windows each refusal's line in a box
#                owned by the show's window, as the box of a missing picture is.
# Every wait is on a condition (a window, a box, an ending), never on time alone.
# Usage: user_windows.sh <case> <zip> <source dir> [<velorin> <send_close>]
set -uo pipefail
case_name=$1 zip=$(realpath "$2") source_dir=$(realpath "$3")
velorin=${4:+$(realpath "$4")} send_close=${5:+$(realpath "$5")}
source "$(dirname "${BASH_SOURCE[0]}")/../system/case_work.sh"
undo_case() {
  [[ -n ${restore:-} ]] && eval "$restore"
  [[ -n ${session:-} ]] && wineserver -k 2>/dev/null
}
fail() { echo "FAIL ($case_name): $*"; [[ -f $work/out.txt ]] && sed 's/^/  | /' "$work/out.txt"; exit 1; }
source "$source_dir/tests/system/x_session.sh"
source "$source_dir/tests/system/cannot_run.sh"

run="$source_dir/tests/windows/wine_run"
helper="$source_dir/build-win/tests/windows/end_show.exe"
export WINEPREFIX="${VELORIN_WINEPREFIX:-$source_dir/build-win/wine}" WINEDEBUG=-all
# Wine names Unix files, and takes its arguments, in the locale's encoding.
export LC_ALL=C.UTF-8
title="the velorin demo by brask^zarv for solvenda '05"
command -v wine >/dev/null || cannot_run "no wine (scripts/windows --test installs it)"
[[ -x $helper ]] || cannot_run "no $helper (scripts/windows --test builds it)"

start_x 1024x768
# A Wine session left from an earlier case would still speak to that case's X server.
wineserver -w 2>/dev/null
# One session for the case, kept up until its end and booted by a program with no output:
# the session's own programs hold the standard error of the program that starts it, and
# a box's text is read through a pipe that would then never close (tests/windows/
# wine_session says more).
"$source_dir/tests/windows/wine_prefix"
wineserver -p </dev/null >/dev/null 2>&1
session=up
"$run" wineboot </dev/null >/dev/null 2>&1

# start FOLDER COMMAND...: the show started in FOLDER as $show, silent, its standard
# error in $work/out.txt.
start() {
  local folder=$1
  shift
  (cd "$folder" && exec env VELORIN_AUDIO=none "$@") 2>"$work/out.txt" >/dev/null &
  show=$!
  pids+=("$show")
}
start_exe() { start "$1" "$run" "$2"; }
# Waits for the show's end; its status in $status.
wait_exit() {
  wait_for "$limit" ended || fail "the show did not end: $1"
  wait "$show" && status=0 || status=$?
}
# The text of the message box captioned $1, which end_show then answers.
box_text() { "$run" "$helper" box "$1" 2>&1 | tr -d '\r'; }
# The title of the window that owns the message box captioned $1 ("" for none).
box_owner() { "$run" "$helper" owner "$1" 2>&1 | tr -d '\r'; }
# The client area of a Wine window is its one X child.
client_size() {
  local child
  child=$(xwininfo -id "$1" -children | awk '/^ +0x/{print $1; exit}')
  xwininfo -id "$child" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'
}
# The show's lines, without the line ends' carriage returns of Windows' text mode.
lines() { tr -d '\r' <"$work/out.txt"; }
# Plays: its window comes with its title; closing it ends the show with status 1.
plays_windows() {
  local window
  window=$(wait_window "$title") || fail "$1: no window titled \"$title\""
  [[ -z ${2:-} || $(client_size "$window") == "$2" ]] || fail "$1: client area $(client_size "$window"), not $2"
  "$run" "$helper" close "$title" >/dev/null || fail "$1: the window could not be closed"
  wait_exit "$1: after its window was closed"
  [[ $status == 1 ]] || fail "$1: the close box ended it with $status, not 1"
}

unzip -q "$zip" -d "$work/unzipped"
release=$(echo "$work"/unzipped/velorin-*)

case $case_name in
folders)
  folder="$work/Démo Ü 日本"
  mv "$release" "$folder"
  mkdir "$work/elsewhere"
  # %APPDATA% under a name with an accent and CJK, made for this case and put back after.
  key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
  profile="$WINEPREFIX/drive_c/users/José 日本"
  mkdir -p "$profile/AppData/Roaming"
  restore="'$run' reg add '$key' /v AppData /t REG_EXPAND_SZ /d '%USERPROFILE%\\AppData\\Roaming' /f >/dev/null 2>&1; rm -rf '$profile'"
  "$run" reg add "$key" /v AppData /t REG_EXPAND_SZ /d 'C:\users\José 日本\AppData\Roaming' /f >/dev/null 2>&1 ||
    fail "%APPDATA% could not be moved"

  printf 'alto 240\r\nancho 320\r\nbits 32\r\npantalla 0\r\n' >"$folder/config.ini"
  start_exe "$folder" velorin.exe
  plays_windows "started in its folder" 320x240

  settings="$profile/AppData/Roaming/velorin/config.ini"
  start_exe "$work/elsewhere" "$folder/velorin.exe"
  plays_windows "first run from another folder" 640x480
  [[ -f $settings ]] || fail "no first-run settings in %APPDATA%: $(find "$WINEPREFIX/drive_c/users" -name config.ini)"
  [[ $(od -An -c "$settings" | tr -s ' \n' ' ') == " a l t o 4 8 0 \r \n a n c h o 6 4 0 \r \n b i t s 3 2 \r \n p a n t a l l a 0 \r \n " ]] ||
    fail "the first-run settings are not four lines with Windows line ends: $(od -c "$settings")"

  printf 'alto 300\r\nancho 400\r\nbits 32\r\npantalla 0\r\n' >"$settings"
  start_exe "$work/elsewhere" "$folder/velorin.exe"
  plays_windows "the user's own settings" 400x300

  rm -rf "$(dirname "$settings")"
  : >"$(dirname "$settings")"  # a file where the settings folder would be
  start_exe "$work/elsewhere" "$folder/velorin.exe"
  text=$(box_text "vornel 3.0") || fail "no box for settings that cannot be made"
  wait_exit "after the box"
  [[ $status == 1 ]] || fail "settings that cannot be made: status $status, not 1"
  [[ $text == "velorin: the settings folder C:\\users\\José 日本\\AppData\\Roaming\\velorin cannot be written"* ]] ||
    fail "the box does not name the settings folder: $text"
  [[ $(lines) == "$text" ]] || fail "the box says \"$text\", the line \"$(lines)\""
  ;;
no-data)
  mkdir "$work/alone" "$work/elsewhere"
  cp "$release/velorin.exe" "$work/alone/"
  start_exe "$work/elsewhere" "$work/alone/velorin.exe"
  text=$(box_text "vornel 3.0") || fail "no box"
  wait_exit "after the box"
  [[ $status == 1 ]] || fail "status $status, not 1"
  [[ $text == "velorin: no data for the show: "*"elsewhere holds no velorin.mp3 and imagenes/"* ]] ||
    fail "the box does not say where it looked: $text"
  [[ $(lines) == "$text" ]] || fail "the box says \"$text\", the line \"$(lines)\""
  ;;
no-settings)
  for settings in empty missing folder; do
    case $settings in
    empty) : >"$release/config.ini" ;;
    missing) rm -f "$release/config.ini" ;;
    folder) rm -f "$release/config.ini"; mkdir "$release/config.ini" ;;
    esac
    start_exe "$release" velorin.exe
    if [[ $settings == folder ]]; then
      text=$(box_text "vornel 3.0") || fail "$settings: no box for the unread settings"
      [[ $text == "velorin: config.ini: "*"; no settings are read from it" ]] || fail "$settings: the box says: $text"
      wait_for "$limit" grep -qF -- "$text" "$work/out.txt" || fail "$settings: the box's words are not the line's"
    fi
    text=$(box_text ERROR) || fail "$settings: no box captioned ERROR"
    [[ $text == "Error al crear la ventana" ]] || fail "$settings: the box says \"$text\""
    # At exit the class is found already removed, which is reported too, as on Linux.
    text=$(box_text "vornel 3.0") || fail "$settings: no box for the class"
    [[ $text == "No se pudo desregistrar la clase." ]] || fail "$settings: the last box says \"$text\""
    wait_exit "$settings: after the box"
    [[ $status == 1 ]] || fail "$settings: status $status, not 1"
    [[ $settings != missing || (-f $release/config.ini && ! -s $release/config.ini) ]] ||
      fail "missing: no empty config.ini was made"
    rm -rf "$release/config.ini"
  done
  ;;
pictures)
  [[ -x $velorin && -x $send_close ]] || fail "usage: user_windows.sh pictures <zip> <source dir> <velorin> <send_close>"
  kiwi="$source_dir/data/imagenes/kiwi.jpg"
  # The byte offset of the first marker $1 (two hexadecimal digits after 0xFF) in file $2.
  marker_at() { od -An -v -tx1 -w1 "$2" | awk -v m="$1" '{ if (prev == "ff" && $1 == m) { print NR - 2; exit } prev = $1 }'; }
  # Each row: a name, how the picture is made into $1, the outcome (plays or 1) and the
  # lines both builds write (a trailing * matches the rest of the line). Not here: a
  # picture of thousands of scans, refused on both in the same words (test_textures
  # holds the marker walk to libjpeg for it), but libjpeg also warns on standard error
  # about the progression of any such file that it meets first.
  make_cut() { head -c 5000 "$kiwi" >"$1"; }
  make_gif() { printf 'GIF89a\001\000\001\000' >"$1"; }
  make_empty() { : >"$1"; }
  make_header() { head -c "$(marker_at da "$kiwi")" "$kiwi" >"$1"; }
  make_huge() {
    cp "$kiwi" "$1"
    # The frame header's height and width, 5 bytes after its marker: 30000 x 30000.
    printf '\165\060\165\060' | dd of="$1" bs=1 seek=$(($(marker_at c0 "$kiwi") + 5)) conv=notrunc status=none
  }
  make_missing() { rm -f "$1"; }
  rows=(
    "cut|plays|imagenes/kiwi.jpg: Premature end of JPEG file"
    "gif|1|imagenes/kiwi.jpg: Not a JPEG file: starts with 0x47 0x49"
    "empty|1|imagenes/kiwi.jpg: Empty input file"
    "header|1|imagenes/kiwi.jpg: Premature end of JPEG file;imagenes/kiwi.jpg: Invalid JPEG file structure: missing SOS marker"
    "huge|1|imagenes/kiwi.jpg: 30000 x 30000 pixels is larger than a texture can hold here*"
    "missing|1|imagenes/kiwi.jpg: cannot be opened (No such file or directory)"
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r name outcome expected <<<"$row"
    for build in linux windows; do
      rm -rf "$work/data"
      cp -r "$release" "$work/data"
      "make_$name" "$work/data/imagenes/kiwi.jpg"
      if [[ $build == linux ]]; then start "$work/data" "$velorin"; else start_exe "$work/data" velorin.exe; fi
      if [[ $outcome == plays ]]; then
        if [[ $build == windows ]]; then
          plays_windows "$name"
        else
          window=$(wait_window "$title") || fail "$name: the Linux build showed no window"
          "$send_close" "$window"
          wait_exit "$name: after the close box"
          [[ $status == 1 ]] || fail "$name: the Linux build's close box ended it with $status"
        fi
      else
        if [[ $name == missing && $build == linux ]]; then
          box=$(wait_box ERROR) || fail "$name: the Linux build showed no box"
          answer "$box"
        elif [[ $name == missing ]]; then
          text=$(box_text ERROR) || fail "$name: no box captioned ERROR"
          [[ $text == "Error cargando texturas." ]] || fail "$name: the box says \"$text\""
        elif [[ $build == windows ]]; then
          owner=$(box_owner "vornel 3.0") || fail "$name: no box"
          [[ $owner == "$title" ]] || fail "$name: the box is owned by \"$owner\", not by the show's window"
          text=$(box_text "vornel 3.0") || fail "$name: no box"
          [[ $text == "$(lines | tail -1)" ]] || fail "$name: the box says \"$text\", the line \"$(lines | tail -1)\""
        fi
        wait_exit "$name"
        [[ $status == "$outcome" ]] || fail "$name ($build): status $status, not $outcome"
      fi
      lines >"$work/lines-$build"
      IFS=';' read -ra wanted <<<"$expected"
      [[ $(wc -l <"$work/lines-$build") == "${#wanted[@]}" ]] || fail "$name ($build): $(wc -l <"$work/lines-$build") lines, not ${#wanted[@]}"
      for i in "${!wanted[@]}"; do
        # shellcheck disable=SC2053  # the row's * matches
        [[ $(sed -n "$((i + 1))p" "$work/lines-$build") == ${wanted[i]} ]] ||
          fail "$name ($build): line $((i + 1)) is not \"${wanted[i]}\""
      done
    done
    cmp -s "$work/lines-linux" "$work/lines-windows" ||
      fail "$name: the builds' lines differ: $(diff "$work/lines-linux" "$work/lines-windows")"
    echo "$name: $outcome on both, $(head -1 "$work/lines-linux")"
  done
  ;;
*) fail "unknown case" ;;
esac
echo "PASS ($case_name)"
