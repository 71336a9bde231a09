# Sourced by the end-to-end scripts: a private home folder and an X server of the run's own.

# e2e_begin BUILD [SHOTS-NAME]: the run's start, after `set -euo pipefail`: APP (the program in
# BUILD), WORK (a temp folder removed at exit, with the program and the X server ended), a private
# HOME in it, SHOTS (when named: $SHOTS, else the build's e2e-shots/SHOTS-NAME) and `fail`.
e2e_begin() {
  BUILD=${1:?build directory}
  APP=$BUILD/host/plumleaf
  WORK=$(mktemp -d /tmp/plumleaf-e2e-XXXXXX)
  XPID=""; APID=""; win=""
  trap e2e_end EXIT
  if [ -n "${2:-}" ]; then SHOTS=${SHOTS:-$BUILD/e2e-shots/$2}; mkdir -p "$SHOTS"; fi
  private_home "$WORK"
}
e2e_end() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$WORK"
}
# fail WHY: says why, shows the program's output (and keeps a picture of the screen when the run
# keeps screenshots), ends the run.
fail() {
  echo "FAIL: $*"; echo "--- app log"; cat "$WORK"/app*.log 2>/dev/null || true
  [ -n "${SHOTS:-}" ] && [ -n "${DISPLAY:-}" ] && import -window root "$SHOTS/failed.png" 2>/dev/null
  exit 1
}
# find_window: sets win to Plumleaf's visible main window.
find_window() { win=$(xdotool search --onlyvisible --name '^Plumleaf$' 2>/dev/null | head -1) && [ -n "$win" ]; }

# private_home WORK: HOME and XDG_RUNTIME_DIR inside WORK, nothing of the caller's desktop.
private_home() {
  export HOME=$1/home XDG_RUNTIME_DIR=$1/run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DOCUMENTS_DIR QT_QPA_PLATFORM WAYLAND_DISPLAY
}

# start_x_server WORK: Xvfb on a free display number; sets XPID and exports DISPLAY only once the
# server answers a client (a freshly announced display can still refuse the first connection
# when other tests start servers at the same moment). -noreset: without it the server resets
# whenever its last client leaves, and a client connecting during that reset is refused.
start_x_server() {
  local work=$1 n attempt
  for attempt in 1 2 3; do
    : > "$work/display"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    XPID=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    n=$(head -1 "$work/display")
    if [ -n "$n" ]; then
      for _ in $(seq 100); do
        if xdpyinfo -display ":$n" >/dev/null 2>&1; then export DISPLAY=":$n"; return 0; fi
        sleep 0.1
      done
    fi
    kill "$XPID" 2>/dev/null || true
    wait "$XPID" 2>/dev/null || true
    XPID=""
  done
  echo "no X server could be started"; cat "$work/xvfb.log"
  return 1
}

# wait_for CMD...: runs CMD until it succeeds; fails after a minute (a busy machine is slow, not stuck).
wait_for() {
  local end=$((SECONDS + 60))
  until "$@"; do [ "$SECONDS" -lt "$end" ] || return 1; sleep 0.1; done
}

# Screen states are read from the screen itself: a step waits until the window shows something
# new and then holds still (no fade, no scroll in progress), never for a fixed time.
# look WINDOW FILE: every fourth pixel of every fourth row of the window now (a blinking caret
# mostly falls between them; a fade or a new screen does not).
look() { import -window "$1" ppm:- 2>/dev/null | /usr/bin/convert ppm:- -sample 25% "$2"; }
# pixels_apart A B: how many of those pixels differ noticeably between two looks. (compare exits
# with 1 whenever the two differ at all: under pipefail that would end the caller's script.)
pixels_apart() {
  { /usr/bin/compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 || true; } | /usr/bin/python3 -c 'import sys; print(int(float(sys.stdin.read().split()[0])))'
}
# still WINDOW: waits until three looks in a row differ in no more than a caret's worth.
still() {
  local w=$1 calm=0 end=$((SECONDS + 60)) d
  look "$w" "$WORK/still-a.ppm" || return 1
  while [ "$calm" -lt 2 ]; do
    [ "$SECONDS" -lt "$end" ] || return 1
    look "$w" "$WORK/still-b.ppm" || return 1
    d=$(pixels_apart "$WORK/still-a.ppm" "$WORK/still-b.ppm")
    mv "$WORK/still-b.ppm" "$WORK/still-a.ppm"
    if [ "$d" -le 20 ]; then calm=$((calm + 1)); else calm=0; fi
  done
}
_differs_from() { look "$1" "$WORK/now.ppm" && [ "$(pixels_apart "$2" "$WORK/now.ppm")" -gt 120 ]; }
# act WINDOW CMD...: runs CMD (a click, a key) that brings another screen or an overlay, then
# waits until the window has changed and holds still.
act() {
  local w=$1; shift
  look "$w" "$WORK/before.ppm" || return 1
  "$@"
  wait_for _differs_from "$w" "$WORK/before.ppm" && still "$w"
}
# dialog_of PID [NOT]: a visible window of the process other than its main window $win (and NOT).
dialog_of() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    [ "$id" != "$win" ] && [ "$id" != "${2:-}" ] && { echo "$id"; return 0; }
  done
  return 1
}
# white_rows X Y0 Y1: "top bottom" (screen rows) of each pure white stretch, 12 px or taller, that
# crosses screen column X between Y0 and Y1: the app's white buttons.
white_rows() {
  import -window root "$WORK/probe.png"
  /usr/bin/convert "$WORK/probe.png" -crop "1x$(($3 - $2))+$1+$2" txt:- | /usr/bin/python3 -c '
import re, sys
y0 = int(sys.argv[1]); rows = []
for line in sys.stdin:
    m = re.match(r"0,(\d+): \((\d+),(\d+),(\d+)", line)
    if m and min(map(int, m.groups()[1:])) >= 252: rows.append(int(m.group(1)))
start = None
for i, y in enumerate(rows):
    if start is None: start = y
    if i + 1 == len(rows) or rows[i + 1] != y + 1:
        if y - start >= 12: print(y0 + start, y0 + y)
        start = None' "$2"
}
# white_button X Y0 Y1: the screen y of the middle of the last white button crossing column X.
white_button() {
  local rows
  rows=$(white_rows "$@") && [ -n "$rows" ] || return 1
  echo "$rows" | tail -1 | { read -r a b; echo $(( (a + b) / 2 )); }
}
# home_shown X Y0 Y1: the home screen's three buttons show in that column.
home_shown() { [ "$(white_rows "$@" | wc -l)" -ge 3 ]; }

# request_close WINDOW: what a window manager sends when the user closes a window. The sync waits
# until the server has handled it (a request only flushed could be lost as the client went away).
request_close() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object("window", int(sys.argv[1]))
protocols, delete = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("WM_DELETE_WINDOW")
w.send_event(protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])))
d.sync()
PY
}

# --- Driving the app's window. These need $win (the main window), X, Y, WIDTH, HEIGHT (its
# geometry: eval "$(xdotool getwindowgeometry --shell "$win")"), APID, SHOTS and fail().
# shot NAME: the window as $SHOTS/NAME.png. shot_with_dialog NAME: the screen over the window,
# with any dialog window on top (separate windows: only the screen shows both).
shot() { for _ in 1 2 3; do import -window "$win" "$SHOTS/$1.png" 2>/dev/null && return; done; fail "no screenshot $1"; }
shot_with_dialog() { import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$SHOTS/$1.png"; }
# click X Y: a click that changes nothing much (focus, caret). go X Y: a click that brings another
# screen or an overlay; it returns once that shows and holds still. key_go KEY: the same for a key.
click() { xdotool mousemove "$1" "$2" click 1; }
go() { act "$win" xdotool mousemove "$1" "$2" click 1 || fail "nothing changed after a click at $1,$2"; }
key_go() { act "$win" xdotool key "$1" || fail "nothing changed after $1"; }
settled() { still "$win" || fail "the window does not come to rest"; }
scroll_down() { xdotool mousemove "$1" "$2" click --repeat 12 5; settled; }
scroll_up() { xdotool mousemove "$1" "$2" click --repeat 12 4; settled; }
# at X Y: a point of the window, given in window coordinates, on the screen.
at() { echo $((X + $1)) $((Y + $2)); }
# place RATIO LEFT TOP RIGHT BOTTOM: "x0 y0 x1 y1", where a rectangle of fractions of a backdrop
# picture of that aspect ratio lands on the screen (the picture is fitted and centred), 8 px in.
place() {
  /usr/bin/python3 - "$WIDTH" "$HEIGHT" "$X" "$Y" "$@" <<'PY'
import sys
W, H, X, Y = map(float, sys.argv[1:5]); a, l, t, r, b = map(float, sys.argv[5:10])
if W / H > a: pw, ph, px, py = a * H, H, (W - a * H) / 2, 0
else: pw, ph, px, py = W, W / a, 0, (H - W / a) / 2
print(int(X + px + l * pw + 8), int(Y + py + t * ph + 8), int(X + px + r * pw - 8), int(Y + py + b * ph - 8))
PY
}
# a_dialog [NOT]: waits for a dialog window of the app (other than NOT) and for it to hold
# still; its id is then in $dialog. no_dialog: none is open.
dialog=""
a_dialog() {
  local not=${1:-}
  find_dialog() { dialog=$(dialog_of "$APID" "$not"); }
  wait_for find_dialog || fail "no dialog window"
  still "$dialog" || fail "the dialog does not come to rest"
}
no_dialog() { ! dialog_of "$APID" >/dev/null; }
