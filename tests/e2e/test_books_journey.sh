#!/usr/bin/env bash
# A writer's whole road through the real executable under its own X server, with an empty HOME:
# create a book, open it from My Books, add a chapter and two pages, write on a page, attach a
# picture through the real file dialog, go back, and export the book through the real save dialog.
# The PDF must hold the page text and the named destinations. Screenshots of every screen are
# kept in $SHOTS (default: the build's e2e-shots folder).
set -euo pipefail
. "$(dirname "$0")/x_session.sh"
e2e_begin "${1:-}" books_journey

export QT_QPA_PLATFORMTHEME=   # Qt's own file dialogs, which xdotool can drive

start_x_server "$WORK"

cd "$HOME"   # the file dialogs open in the working folder
"$APP" >"$WORK/app.log" 2>&1 &
APID=$!
wait_for find_window || fail "no Plumleaf window"
eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y, WIDTH, HEIGHT

# stored TEXT: the library copy holds TEXT.
stored() { grep -qF "$1" "$HOME/Documents/plumleaf/plumleaf_books.json" 2>/dev/null; }

read -r hx0 hy0 hx1 hy1 < <(place 1.8318425760286225 0.545 0.505 0.845 0.74)
read -r cx0 cy0 cx1 cy1 < <(place 1.7916666666666667 0.2688953488372093 0.33203125 0.7340116279069767 0.72265625)
cmid=$(( (cx0 + cx1) / 2 ))

# 1. Home, after the splash (five seconds, then the home screen fades in).
xdotool mousemove 0 0   # no hover tint on the buttons looked for
wait_for home_shown $(( hx1 - 30 )) $(( hy0 - 40 )) "$hy1" || fail "no home screen"
settled
shot 01-home

# 2. Create Book: title, author, description, then the button (from the keyboard).
go $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 - 50 ))
click "$cmid" $(( cy0 + 45 + 8 + 20 ))
xdotool type --delay 15 "The Lantern Fox"; xdotool key Tab
xdotool type --delay 15 "Ada Moss"; xdotool key Tab
xdotool type --delay 15 "A fox carries a lantern through the winter woods."
xdotool key Tab space
wait_for stored "The Lantern Fox" || fail "book not stored"
settled
shot 02-create-book
key_go Escape

# 3. My Books, and the book opened from it.
go $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 ))
shot 03-my-books
read -r bx0 by0 bx1 by1 < <(place 1.83203125 0.3425728500355366 0.3255208333333333 0.6581378820184791 0.7916666666666666)
# The first entry sits under "Back" and the search field.
go $(( (bx0 + bx1) / 2 )) $(( by0 + 45 + 50 + 25 ))
shot 04-book-details

# 4. A chapter: "Create Chapter" is the wide white button at the end of the list.
scroll_down "$cmid" $(( cy0 + 150 ))
y=$(white_button $(( cx1 - 30 )) "$cy0" "$cy1") || fail "no Create Chapter button"
go "$cmid" "$y"
xdotool type --delay 15 "Into the Woods"
settled
shot 05-create-chapter-prompt
xdotool key Tab Tab space
wait_for stored "Into the Woods" || fail "chapter not stored"
settled

# 5. Open the chapter (the first entry under the search field), then two pages.
scroll_up "$cmid" $(( cy0 + 150 ))
scroll_down "$cmid" $(( cy0 + 150 ))
y=$(white_button $(( cx1 - 30 )) "$cy0" "$cy1") || fail "no Create Chapter button"
go "$cmid" $(( y - 60 ))
shot 06-chapter-details
for page in "The Frozen Brook" "The Owl's Riddle"; do
  scroll_down "$cmid" $(( cy0 + 150 ))
  y=$(white_button $(( cx1 - 30 )) "$cy0" "$cy1") || fail "no Create Page button"
  go "$cmid" "$y"
  xdotool type --delay 15 "$page"
  xdotool key Tab Tab space
  wait_for stored "$page" || fail "page \"$page\" not stored"
  settled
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
go "$cmid" $(( cy0 + 157 ))
shot 08-page-editor

# 7. Write on the page and save it.
click $(read -r a b < <(at 400 330); echo "$a $b")
xdotool type --delay 10 "Snow fell softly on the brook while the fox listened for the ice to sing."
click $(read -r a b < <(at 451 251); echo "$a $b")
wait_for stored "Snow fell softly" || fail "page text not stored"
settled
shot 09-page-written
/usr/bin/convert -size 320x200 gradient:orange-purple "$WORK/lantern.png"

# 8. "+  Add Media", then the kind.
click $(read -r a b < <(at 878 259); echo "$a $b")
# The choice is a dialog window of its own; "Add Image" has the focus.
a_dialog
choice=$dialog
shot_with_dialog 10-media-choice
xdotool key space

# 9. The real open-file dialog: type the picture's path and accept.
a_dialog "$choice"
shot_with_dialog 11-open-file-dialog
xdotool type --delay 10 "$WORK/lantern.png"
xdotool key Return
wait_for no_dialog || fail "the file dialog stays"
wait_for stored "lantern.png" || fail "picture not stored"
settled
shot 12-page-with-picture
/usr/bin/python3 - "$HOME/Documents/plumleaf/plumleaf_books.json" <<'PY' || fail "page text or picture not stored"
import json, sys
page = json.load(open(sys.argv[1], encoding="utf-8"))[0]["chapters"][0]["pages"][0]
assert page["content"].startswith("Snow fell softly"), page
assert [m["kind"] for m in page["media"]] == ["image"], page
PY

# 10. Back to the chapter, back to the book (scrolled to its top again).
go $(read -r a b < <(at 256 251); echo "$a $b")
key_go Escape
scroll_up "$cmid" $(( cy0 + 150 ))
shot 13-book-with-chapter

# 11. The table of contents and My Pages, each closed again with Esc.
go $(read -r a b < <(at 749 269); echo "$a $b")
shot 14-table-of-contents
key_go Escape
go $(read -r a b < <(at 397 320); echo "$a $b")
read -r px0 py0 px1 py1 < <(place 1.7916666666666667 0.34011627906976744 0.4557291666666667 0.6671511627906976 0.6705729166666667)
xdotool mousemove $(( (px0 + px1) / 2 )) $(( (py0 + py1) / 2 )) click --repeat 2 5  # over the chooser: the wheel scrolls the list
settled
shot 15-my-pages
key_go Escape

# 12. Export To PDF through the real save dialog.
mkdir -p "$WORK/out"
pdf="$WORK/out/lantern-fox.pdf"
click $(read -r a b < <(at 599 269); echo "$a $b")
a_dialog
shot_with_dialog 16-save-dialog
xdotool key ctrl+a
xdotool type --delay 10 "$pdf"
xdotool key Return
wait_for test -s "$pdf" || fail "no PDF written"
wait_for no_dialog || fail "the save dialog stays"
settled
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
