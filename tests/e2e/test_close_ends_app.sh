#!/usr/bin/env bash
# Closing the main window ends the program whatever is open: the real executable under its own X
# server, closed (as a window manager closes it) while the folder picker of Settings is open, and
# again in the middle of a screen's fade. Each time the process must end with exit code 0.
set -euo pipefail
. "$(dirname "$0")/x_session.sh"
e2e_begin "${1:-}"

export QT_QPA_PLATFORMTHEME=   # Qt's own dialogs
start_x_server "$WORK"

win=""
find_window() { win=$(xdotool search --onlyvisible --pid "$APID" --name '^Plumleaf$' 2>/dev/null | head -1) && [ -n "$win" ]; }
ended() { ! kill -0 "$APID" 2>/dev/null; }
# start_at_home: the app, showing its home screen; sets APID, win and the home buttons' column.
start_at_home() {
  "$APP" >"$WORK/app.log" 2>&1 &
  APID=$!
  wait_for find_window || fail "no Plumleaf window"
  eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y, WIDTH, HEIGHT
  xdotool mousemove 0 0   # no hover tint on the buttons looked for
  hx=$(( X + WIDTH * 780 / 1000 )); hy0=$(( Y + HEIGHT / 2 )); hy1=$(( Y + HEIGHT * 3 / 4 ))
  wait_for home_shown "$hx" "$hy0" "$hy1" || fail "no home screen"
  still "$win" || fail "the home screen does not come to rest"
}
# closed_cleanly WHAT: after a close request, the process ends by itself with exit code 0.
closed_cleanly() {
  request_close "$win"
  wait_for ended || fail "still running after the window was closed $1"
  local status=0; wait "$APID" || status=$?
  APID=""
  [ "$status" = 0 ] || fail "exit code $status after the window was closed $1"
}
settings_button() { white_rows "$hx" "$hy0" "$hy1" | sed -n 3p | { read -r a b; echo $(( (a + b) / 2 )); }; }

# 1. Settings, "Choose Folder", and the window closed while the folder picker is open.
start_at_home
y=$(settings_button) || fail "no Settings button"
act "$win" xdotool mousemove "$hx" "$y" click 1 || fail "Settings did not open"
fx=$(( X + WIDTH * 590 / 1000 ))
# The first wide white button of the Settings panel.
y=$(white_rows "$fx" $(( Y + HEIGHT / 4 )) $(( Y + HEIGHT * 3 / 4 )) | head -1 | { read -r a b; [ -n "$a" ] && echo $(( (a + b) / 2 )); }) \
  || fail "no Choose Folder button"
xdotool mousemove "$fx" "$y" click 1
picker=""
find_picker() { picker=$(dialog_of "$APID"); }
wait_for find_picker || fail "the folder picker did not open"
closed_cleanly "with the folder picker open"

# 2. The window closed in the middle of the fade to Settings.
start_at_home
y=$(settings_button) || fail "no Settings button"
xdotool mousemove "$hx" "$y" click 1
closed_cleanly "during a fade"
echo "the program ended each time"
