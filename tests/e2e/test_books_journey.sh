#!/usr/bin/env bash
# A writer's whole road through the real executable under its own X server, with an empty HOME:
# create a book, open it from My Books, add a chapter and two pages, write on a page, attach a
# picture through the real file dialog, go back, and export the book through the real save dialog.
# The PDF must hold the page text and the named destinations. Screenshots of every screen are
# kept in $SHOTS (default: the build's e2e-shots folder).
set -euo pipefail
BUILD=${1:?build directory}
APP=$BUILD/host/plumleaf
SHOTS=${SHOTS:-$BUILD/e2e-shots/books_journey}
WORK=$(mktemp -d /tmp/plumleaf-e2e-XXXXXX)
XPID=""; APID=""
cleanup() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$SHOTS"

. "$(dirname "$0")/x_session.sh"
private_home "$WORK"
export QT_QPA_PLATFORMTHEME=   # Qt's own file dialogs, which xdotool can drive

fail() { echo "FAIL: $*"; echo "--- app log"; cat "$WORK/app.log" || true; exit 1; }

start_x_server "$WORK"

cd "$HOME"   # the file dialogs open in the working folder
"$APP" >"$WORK/app.log" 2>&1 &
APID=$!
win=""
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name '^Plumleaf$' 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break; sleep 0.1
done
[ -n "$win" ] || fail "no Plumleaf window"
eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y, WIDTH, HEIGHT

shot() { for _ in 1 2 3; do import -window "$win" "$SHOTS/$1.png" 2>/dev/null && return; sleep 0.5; done; fail "no screenshot $1"; }
# The window with the dialog window over it (separate windows: only the screen shows both).
shot_with_dialog() { import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$SHOTS/$1.png"; }
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-0.4}"; }
# A point of the window, given in window coordinates.
at() { echo $((X + $1)) $((Y + $2)); }
# Where a rectangle of fractions of a picture lands on the screen (the backdrop's geometry).
place() { # ratio left top right bottom -> "x0 y0 x1 y1"
  /usr/bin/python3 - "$WIDTH" "$HEIGHT" "$X" "$Y" "$@" <<'PY'
import sys
W, H, X, Y = map(float, sys.argv[1:5]); a, l, t, r, b = map(float, sys.argv[5:10])
if W / H > a: pw, ph, px, py = a * H, H, (W - a * H) / 2, 0
else: pw, ph, px, py = W, W / a, 0, (H - W / a) / 2
print(int(X + px + l * pw + 8), int(Y + py + t * ph + 8), int(X + px + r * pw - 8), int(Y + py + b * ph - 8))
PY
}
# The screen y of the middle of the last wide white button crossing column x of the screen
# between y0 and y1 ("Create Chapter", "Create Page": the only pure white rows that wide).
white_button() { # x y0 y1
  import -window root "$WORK/probe.png"
  /usr/bin/convert "$WORK/probe.png" -crop "1x$(($3 - $2))+$1+$2" txt:- | /usr/bin/python3 -c '
import re, sys
y0 = int(sys.argv[1]); rows = []
for line in sys.stdin:
    m = re.match(r"0,(\d+): \((\d+),(\d+),(\d+)", line)
    if m and min(map(int, m.groups()[1:])) >= 252: rows.append(int(m.group(1)))
runs, start = [], None
for i, y in enumerate(rows):
    if start is None: start = y
    if i + 1 == len(rows) or rows[i + 1] != y + 1:
        if y - start >= 12: runs.append((start, y))
        start = None
if not runs: sys.exit(1)
print(y0 + (runs[-1][0] + runs[-1][1]) // 2)' "$2"
}
scroll_down() { xdotool mousemove "$1" "$2" click --repeat 12 5; sleep 0.4; }
scroll_up() { xdotool mousemove "$1" "$2" click --repeat 12 4; sleep 0.4; }

read -r hx0 hy0 hx1 hy1 < <(place 1.8318425760286225 0.545 0.505 0.845 0.74)
read -r cx0 cy0 cx1 cy1 < <(place 1.7916666666666667 0.2688953488372093 0.33203125 0.7340116279069767 0.72265625)
cmid=$(( (cx0 + cx1) / 2 ))

# 1. Home, after the splash.
sleep 6.5
shot 01-home

# 2. Create Book: title, author, description, then the button (from the keyboard).
click $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 - 50 )) 1.2
click "$cmid" $(( cy0 + 45 + 8 + 20 ))
xdotool type --delay 15 "The Lantern Fox"; xdotool key Tab
xdotool type --delay 15 "Ada Moss"; xdotool key Tab
xdotool type --delay 15 "A fox carries a lantern through the winter woods."
xdotool key Tab space
sleep 0.6
shot 02-create-book
xdotool key Escape; sleep 1

# 3. My Books, and the book opened from it.
click $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 )) 1.2
shot 03-my-books
read -r bx0 by0 bx1 by1 < <(place 1.83203125 0.3425728500355366 0.3255208333333333 0.6581378820184791 0.7916666666666666)
# The first entry sits under "Back" and the search field.
click $(( (bx0 + bx1) / 2 )) $(( by0 + 45 + 50 + 25 )) 1.2
shot 04-book-details

# 4. A chapter: "Create Chapter" is the wide white button at the end of the list.
scroll_down "$cmid" $(( cy0 + 150 ))
y=$(white_button $(( cx1 - 30 )) "$cy0" "$cy1") || fail "no Create Chapter button"
click "$cmid" "$y" 0.8
xdotool type --delay 15 "Into the Woods"
shot 05-create-chapter-prompt
xdotool key Tab Tab space; sleep 0.8
grep -q "Into the Woods" "$HOME/Documents/plumleaf/plumleaf_books.json" || fail "chapter not stored"

# 5. Open the chapter (the first entry under the search field), then two pages.
scroll_up "$cmid" $(( cy0 + 150 ))
scroll_down "$cmid" $(( cy0 + 150 ))
y=$(white_button $(( cx1 - 30 )) "$cy0" "$cy1") || fail "no Create Chapter button"
click "$cmid" $(( y - 60 )) 1.2
shot 06-chapter-details
for page in "The Frozen Brook" "The Owl's Riddle"; do
  scroll_down "$cmid" $(( cy0 + 150 ))
  y=$(white_button $(( cx1 - 30 )) "$cy0" "$cy1") || fail "no Create Page button"
  click "$cmid" "$y" 0.8
  xdotool type --delay 15 "$page"
  xdotool key Tab Tab space; sleep 0.8
done
scroll_up "$cmid" $(( cy0 + 150 ))
shot 07-chapter-pages
/usr/bin/python3 - "$HOME/Documents/plumleaf/plumleaf_books.json" <<'PY' || fail "pages not stored"
import json, sys
book = json.load(open(sys.argv[1], encoding="utf-8"))[0]
pages = [p["title"] for p in book["chapters"][0]["pages"]]
assert pages == ["The Frozen Brook", "The Owl's Riddle"], pages
PY

# 6. The page editor for the first page (in edit mode, as the chapter is).
click "$cmid" $(( cy0 + 157 )) 1.2
shot 08-page-editor

# 7. Write on the page and save it.
click $(read -r a b < <(at 400 330); echo "$a $b")
xdotool type --delay 10 "Snow fell softly on the brook while the fox listened for the ice to sing."
click $(read -r a b < <(at 451 251); echo "$a $b") 0.8
shot 09-page-written
/usr/bin/convert -size 320x200 gradient:orange-purple "$WORK/lantern.png"

# 8. "+  Add Media", then the kind.
click $(read -r a b < <(at 878 259); echo "$a $b") 0.8
# The choice is a dialog window of its own; "Add Image" has the focus.
shot_with_dialog 10-media-choice
xdotool key space; sleep 1.2

# 9. The real open-file dialog: type the picture's path and accept.
shot_with_dialog 11-open-file-dialog
xdotool type --delay 10 "$WORK/lantern.png"
xdotool key Return; sleep 1.5
shot 12-page-with-picture
/usr/bin/python3 - "$HOME/Documents/plumleaf/plumleaf_books.json" <<'PY' || fail "page text or picture not stored"
import json, sys
page = json.load(open(sys.argv[1], encoding="utf-8"))[0]["chapters"][0]["pages"][0]
assert page["content"].startswith("Snow fell softly"), page
assert [m["kind"] for m in page["media"]] == ["image"], page
PY

# 10. Back to the chapter, back to the book (scrolled to its top again).
click $(read -r a b < <(at 256 251); echo "$a $b") 1.0
xdotool key Escape; sleep 1.0
scroll_up "$cmid" $(( cy0 + 150 ))
shot 13-book-with-chapter

# 11. The table of contents and My Pages, each closed again with Esc.
click $(read -r a b < <(at 749 269); echo "$a $b") 1.2
shot 14-table-of-contents
xdotool key Escape; sleep 1.0
click $(read -r a b < <(at 397 320); echo "$a $b") 1.2
read -r px0 py0 px1 py1 < <(place 1.7916666666666667 0.34011627906976744 0.4557291666666667 0.6671511627906976 0.6705729166666667)
xdotool mousemove $(( (px0 + px1) / 2 )) $(( (py0 + py1) / 2 )) click --repeat 2 5; sleep 0.4  # over the chooser: the wheel scrolls the list
shot 15-my-pages
xdotool key Escape; sleep 1.0

# 12. Export To PDF through the real save dialog.
mkdir -p "$WORK/out"
pdf="$WORK/out/lantern-fox.pdf"
click $(read -r a b < <(at 599 269); echo "$a $b") 1.5
shot_with_dialog 16-save-dialog
xdotool key ctrl+a
xdotool type --delay 10 "$pdf"
xdotool key Return
for _ in $(seq 100); do [ -s "$pdf" ] && break; sleep 0.1; done
[ -s "$pdf" ] || fail "no PDF written"
sleep 0.5
shot 17-exported

pdftotext "$pdf" "$WORK/out.txt"
for text in "The Lantern Fox" "Ada Moss" "Into the Woods" "The Frozen Brook" "The Owl's Riddle" \
            "Snow fell softly on the brook"; do
  grep -qF "$text" "$WORK/out.txt" || fail "the PDF text lacks \"$text\""
done
dests=$(pdfinfo -dests "$pdf")
[ "$(printf '%s\n' "$dests" | grep -c '^ *[0-9]\+ .*\[')" -ge 2 ] || { printf '%s\n' "$dests"; fail "fewer destinations than pages"; }
pdfimages -list "$pdf" | awk 'NR > 2' | grep -q . || fail "the picture is not in the PDF"
echo "PDF: $(pdfinfo "$pdf" | grep Pages), $(printf '%s\n' "$dests" | grep -c '\[') destinations"
echo "journey done; screenshots in $SHOTS"
