# A private Xorg server on its dummy video driver, for the cases that need real display
# modes: Xvfb offers one mode only, so a full-screen switch there never changes anything.
# Sourced after x_session.sh; the caller defines fail, skip, $work and the array pids.
#
# The desktop is 1280 x 1024; 800 x 600 and 640 x 480 are among the modes the server can
# switch to (the driver adds the usual VESA sizes to the ones listed here, none of them
# 700 x 500, which the cases use as a mode it lacks).

desktop_mode=1280x1024

write_xorg_conf() {
  cat >"$work/xorg.conf" <<'EOF'
Section "ServerFlags"
  # No input devices at all: keys come through XTEST, which needs none.
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
  Option "AllowMouseOpenFail" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  # Enough for a 1280 x 1024 screen at 32 bits a pixel, and room to spare.
  VideoRam 32768
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
  Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
  Modeline "800x600" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync
  Modeline "640x480" 25.175 640 656 752 800 480 490 492 525 -hsync -vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1280x1024" "800x600" "640x480"
    Virtual 1280 1024
  EndSubSection
EndSection
EOF
}

start_xorg() {
  # Xorg reads a configuration file of the caller's choosing only when run by root.
  [[ $(id -u) == 0 ]] || skip "Xorg with a private configuration needs root"
  command -v Xorg >/dev/null || skip "no Xorg (scripts/setup --test installs it)"
  write_xorg_conf
  mkdir -p "$work/xorg.conf.d"
  local fifo="$work/xorg-displayfd"
  mkfifo "$fifo"
  # -sharevts -novtswitch: the server shares the console's virtual terminal and never
  # switches it, so several servers and the machine's own console live side by side.
  Xorg -displayfd 3 -noreset -nolisten tcp -config "$work/xorg.conf" -configdir "$work/xorg.conf.d" \
    -logfile "$work/xorg.log" -sharevts -novtswitch 3>"$fifo" >/dev/null 2>&1 &
  pids+=("$!")
  local n
  read -r -t "$limit" n <"$fifo" || fail "Xorg did not start: $(grep -F '(EE)' "$work/xorg.log" 2>/dev/null)"
  export DISPLAY=":$n"
  wait_for "$limit" xdpyinfo_quiet || fail "Xorg did not answer"
  [[ $(current_mode) == "$desktop_mode" ]] || fail "Xorg started in $(current_mode), not $desktop_mode"
}

# The mode the screen shows now, as WIDTHxHEIGHT: the one RandR marks current.
current_mode() { xrandr --current 2>/dev/null | awk '$2 ~ /\*/ {print $1; exit}'; }
mode_is() { [[ $(current_mode) == "$1" ]]; }
