#!/usr/bin/env bash
# A new user's first book: start Plumleaf with an empty HOME under its own X server, wait for the
# home screen, click "Create Book" where the picture shows it, type a title, press "Create Book",
# close the window; the library copy in the documents folder then holds the book.
set -euo pipefail
. "$(dirname "$0")/x_session.sh"
e2e_begin "${1:-}"

start_x_server "$WORK"

"$APP" "first argument" >"$WORK/app.log" 2>&1 &
APID=$!

wait_for find_window || { echo "no Plumleaf window"; cat "$WORK/app.log"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y, WIDTH, HEIGHT
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 720 ] || { echo "window is ${WIDTH}x${HEIGHT}"; exit 1; }

read -r hx0 hy0 hx1 hy1 < <(place 1.8318425760286225 0.545 0.505 0.845 0.74)
# The splash shows for five seconds, then the home screen fades in.
xdotool mousemove 0 0   # no hover tint on the buttons looked for
wait_for home_shown $(( hx1 - 30 )) $(( hy0 - 40 )) "$hy1" && still "$win" || { echo "no home screen"; exit 1; }
# Three buttons fill the middle of the area; "Create Book" is the first of them.
act "$win" xdotool mousemove $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 - 50 )) click 1 || { echo "Create Book did not open"; exit 1; }

read -r cx0 cy0 cx1 cy1 < <(place 1.7916666666666667 0.2688953488372093 0.33203125 0.7340116279069767 0.72265625)
# The title field is the row under "Back" (45 px) and its 8-px gap.
xdotool mousemove $(( (cx0 + cx1) / 2 )) $(( cy0 + 45 + 8 + 20 )) click 1
xdotool type --delay 20 "  Moonlit Orchard  "
# Author, description, then the "Create Book" button, pressed from the keyboard.
xdotool key Tab Tab Tab space
copy="$HOME/Documents/plumleaf/plumleaf_books.json"
wait_for test -s "$copy" || { echo "no library copy written"; cat "$WORK/app.log"; exit 1; }

# Close it the way a window manager does: a WM_DELETE_WINDOW message.
request_close "$win"
ended() { ! kill -0 "$APID" 2>/dev/null; }
wait_for ended || { echo "still running after the window closed"; exit 1; }
status=0; wait "$APID" || status=$?
APID=""
[ "$status" = 0 ] || { echo "exit code $status after closing the window"; cat "$WORK/app.log"; exit 1; }

/usr/bin/python3 - "$copy" <<'PY'
import json, sys
books = json.load(open(sys.argv[1], encoding="utf-8"))
titles = [b["title"] for b in books]
assert titles == ["Moonlit Orchard"], titles
print("stored:", titles)
PY

# Without any display the window cannot be opened: exit code 1, not a crash.
status=0; env -u DISPLAY "$APP" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || { echo "exit code $status without a display"; exit 1; }
