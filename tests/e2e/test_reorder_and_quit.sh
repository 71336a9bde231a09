#!/usr/bin/env bash
# Reordering and quitting through the real executable under its own X server: a page dragged to
# the top of its chapter is stored in that order and the exported PDF follows it; text typed in
# the page editor just before the window is closed is stored, and a restart finds it.
set -euo pipefail
. "$(dirname "$0")/x_session.sh"
e2e_begin "${1:-}" reorder_and_quit

export QT_QPA_PLATFORMTHEME=   # Qt's own file dialogs, which xdotool can drive

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}   # the exit status is checked: system libraries leak

start_x_server "$WORK"

# The library as a copy in the library folder: with an empty store it is read from there.
COPY=$HOME/Documents/plumleaf/plumleaf_books.json
mkdir -p "$(dirname "$COPY")"
cat >"$COPY" <<'JSON'
[{"title":"The Lantern Fox","description":"","author":"Ada Moss","chapters":[{"title":"Into the Woods","pages":[{"title":"First Snow","content":"The brook froze.","notes":"","media":[]},{"title":"Second Wind","content":"The owl called.","notes":"","media":[]},{"title":"Third Light","content":"The lantern glowed.","notes":"","media":[]}]}]}]
JSON

start_app() {
  "$APP" >>"$WORK/app.log" 2>&1 &
  APID=$!
  win=""
  wait_for find_window || fail "no Plumleaf window"
  eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y, WIDTH, HEIGHT
}
# Waits for the home screen (after the splash) and for it to hold still.
home() {
  read -r hx0 hy0 hx1 hy1 < <(place 1.8318425760286225 0.545 0.505 0.845 0.74)
  read -r bx0 by0 bx1 by1 < <(place 1.83203125 0.3425728500355366 0.3255208333333333 0.6581378820184791 0.7916666666666666)
  xdotool mousemove 0 0   # no hover tint on the buttons looked for
  wait_for home_shown $(( hx1 - 30 )) $(( hy0 - 40 )) "$hy1" || fail "no home screen"
  settled
}
# Asks the window to close, as the title bar's close button does, and waits for the program to end.
close_app() {
  request_close "$win"
  ended() { ! kill -0 "$APID" 2>/dev/null; }
  wait_for ended || { shot 99-still-open; fail "the program did not end after its window was closed"; }
  wait "$APID" || fail "the program ended with an error"
  APID=""
}

# Waits until the library copy's pages of the first chapter are in the given order.
copy_has_pages() { # title...
  /usr/bin/python3 - "$COPY" "$@" <<'PY'
import json, sys
pages = [p["title"] for p in json.load(open(sys.argv[1], encoding="utf-8"))[0]["chapters"][0]["pages"]]
sys.exit(0 if pages == sys.argv[2:] else 1)
PY
}

start_app
home

# Home -> My Books -> the book -> its only chapter.
go $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 ))
go $(( (bx0 + bx1) / 2 )) $(( by0 + 45 + 50 + 25 ))
go $(read -r a b < <(at 500 478); echo "$a $b")
shot 01-chapter

# Drag "Second Wind" (the second entry) over the top half of the first.
read -r fx fy < <(at 640 485); read -r tx ty < <(at 640 398)
xdotool mousemove "$fx" "$fy" mousedown 1
for i in 1 2 3 4 5 6 7 8; do xdotool mousemove "$fx" $(( fy + (ty - fy) * i / 8 )); sleep 0.05; done
shot 02-dragging
xdotool mouseup 1
wait_for copy_has_pages "Second Wind" "First Snow" "Third Light" || fail "the new page order was not stored"
settled
shot 03-dropped

# Back to the book; its export follows the new order.
key_go Escape
mkdir -p "$WORK/out"
pdf="$WORK/out/lantern-fox.pdf"
click $(read -r a b < <(at 599 269); echo "$a $b")
a_dialog
shot_with_dialog 04-save-dialog
xdotool key ctrl+a
xdotool type --delay 10 "$pdf"
xdotool key Return
wait_for test -s "$pdf" || fail "no PDF written"
wait_for no_dialog || fail "the save dialog stays"
settled
pdftotext "$pdf" "$WORK/out.txt"
/usr/bin/python3 - "$WORK/out.txt" <<'PY' || fail "the PDF does not follow the new order"
import sys
text = open(sys.argv[1], encoding="utf-8").read()
# The pages' own text: each appears once, on its page.
order = [text.find(t) for t in ("The owl called.", "The brook froze.", "The lantern glowed.")]
assert -1 not in order and order == sorted(order), order
PY

# Into the chapter again, the first page ("Second Wind" now); type, then close the window at once.
open_first_page() {
  go $(read -r a b < <(at 500 478); echo "$a $b")
  go $(read -r a b < <(at 640 410); echo "$a $b")
  click $(read -r a b < <(at 400 330); echo "$a $b")
  xdotool key ctrl+End
}
# The library text in the preferences store.
stored() {
  /usr/bin/python3 - "$HOME/.local/share/Plumleaf/Plumleaf/prefs.sqlite3" <<'PY'
import sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute("SELECT value FROM prefs WHERE key = 'plumleaf_books'").fetchone()
print(row[0] if row else "")
PY
}
open_first_page
shot 05-page-editor
xdotool type --delay 5 " Typed just before closing."
close_app
stored | grep -qF "The owl called. Typed just before closing." || fail "the text typed before closing was not stored"

# A restart shows the page with that text: more typed at its end lands after it.
start_app
home
go $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 ))
go $(( (bx0 + bx1) / 2 )) $(( by0 + 45 + 50 + 25 ))
open_first_page
xdotool type --delay 5 " And more."
shot 06-after-restart
close_app
stored | grep -qF "The owl called. Typed just before closing. And more." || fail "after a restart the typed text was not there"
