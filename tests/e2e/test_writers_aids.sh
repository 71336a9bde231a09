#!/usr/bin/env bash
# The writer's aids in the real executable under its own X server, with a small library read
# from its library copy at start. Spelling: the keyboard leads to the page editor, a misspelt
# word typed there gets its wavy underline, the menu key opens the suggestions and Enter takes
# the first one, which Ctrl+S stores. Find in Book: a sentence typed on the page is found from
# Book details; choosing the place opens the page with the found words selected, which the
# words typed next replace. Screenshots are kept in $SHOTS (default: the build's e2e-shots
# folder).
set -euo pipefail
. "$(dirname "$0")/x_session.sh"
e2e_begin "${1:-}" writers_aids

LIBRARY=$HOME/Documents/plumleaf/plumleaf_books.json
mkdir -p "$(dirname "$LIBRARY")"
cat > "$LIBRARY" <<'JSON'
[{"title": "The Lantern Fox", "description": "", "author": "Ada Moss", "chapters": [
   {"title": "Into the Woods", "pages": [
     {"title": "The Frozen Brook", "content": "The fox listened for the ice to sing.", "notes": "", "media": []}]},
   {"title": "Over the Hill", "pages": [
     {"title": "The Old Mill", "content": "An owl watched from the mill roof while the snow fell on the wheel.", "notes": "", "media": []},
     {"title": "Morning", "content": "At dawn the owl flew home over the sleeping village.", "notes": "", "media": []}]}]}]
JSON

start_x_server "$WORK"
"$APP" >"$WORK/app.log" 2>&1 &
APID=$!
win=""
find_window() { win=$(xdotool search --onlyvisible --pid "$APID" --name '^Plumleaf$' 2>/dev/null | head -1) && [ -n "$win" ]; }
wait_for find_window || fail "no Plumleaf window"
eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y, WIDTH, HEIGHT
xdotool mousemove 0 0   # no hover tint on the buttons looked for
hx=$(( X + WIDTH * 780 / 1000 )); hy0=$(( Y + HEIGHT / 2 )); hy1=$(( Y + HEIGHT * 3 / 4 ))
wait_for home_shown "$hx" "$hy0" "$hy1" || fail "no home screen"
still "$win" || fail "the home screen does not come to rest"
# Without a window manager a click gives the window the keyboard: on its corner, where the
# backdrop has no control.
xdotool mousemove $((X + 4)) $((Y + 4)) click 1

# The screen with what lies over the window (menus are windows of their own).
shot() { import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$SHOTS/$1.png"; }
# key_go KEYS...: keys of which the last brings another screen or an overlay; returns once it
# shows and holds still.
key_go() {
  local last=${*: -1}
  [ $# -gt 1 ] && xdotool key "${@:1:$#-1}"
  act root xdotool key "$last" || fail "nothing changed after $*"
}
stored() { grep -qF "$1" "$LIBRARY" 2>/dev/null; }
# Pixels of the window in the colour of the spelling marks (a thin wave: its red blends with the
# parchment, so the colour looked for is that blend).
marked_pixels() {
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$WORK/marks.png"
  /usr/bin/convert "$WORK/marks.png" -fuzz 15% -fill black -opaque 'rgb(204,116,94)' -fuzz 0 -fill white +opaque black \
    -format '%[fx:round(w*h*(1-mean))]' info:
}

# --- Spelling -------------------------------------------------------------------------------
# Home -> My Books -> the book -> its chapter -> its page, each a number of Tabs from the start of
# its screen (the stops are those the accessibility walk checks).
key_go Tab Tab Return                               # Create Book, My Books
key_go Tab Tab Tab Return                           # Back, Search books, the book
key_go Tab Tab Tab Tab Tab Tab Tab Tab Return       # Back, View Mode, Export To PDF, Table of Contents, My Pages, Find in Book, Search chapters, the chapter
key_go Tab Tab Tab Tab Return                       # Back, View Mode, Search pages, the page
xdotool key Tab Tab Tab Tab                         # Back, View Mode, Save Page, the writing
xdotool key ctrl+End
still "$win" || fail "the page editor does not come to rest"
before=$(marked_pixels)

xdotool type --delay 20 " Snwo fell"
has_marks() { [ "$(marked_pixels)" -gt $((before + 25)) ]; }
wait_for has_marks || fail "no underline under the misspelt word"
still "$win"
marked=$(marked_pixels)
shot 01-spelling-underline

# The caret into the word, then the menu key: the suggestions, the first one chosen.
xdotool key ctrl+Left ctrl+Left
act root xdotool key Menu || fail "no menu after the menu key"
shot 02-spelling-menu
xdotool key Return
xdotool key ctrl+s
wait_for stored "The fox listened for the ice to sing. Snow fell" || fail "the suggestion was not stored"
! stored "Snwo" || fail "the misspelling is still stored"
no_marks() { [ "$(marked_pixels)" -lt $((marked - 25)) ]; }
wait_for no_marks || fail "the underline stays after the suggestion was taken"
still "$win"
shot 03-spelling-taken
echo "spelling: underline shown, suggestion taken and stored"

# --- Find in Book -----------------------------------------------------------------------------
# A sentence at the end of the page, stored; the counts line above the writing follows it.
xdotool key ctrl+End
xdotool type --delay 20 ". The owl hooted twice beyond the frozen mill."
xdotool key ctrl+s
wait_for stored "Snow fell. The owl hooted twice beyond the frozen mill." || fail "the sentence was not stored"
still "$win"
shot 04-page-counts
# Back to the chapter, then to the book: the focus comes back to the chapter's row, and two
# steps back from it is "Find in Book" (before "Search chapters").
key_go Escape
shot 05-chapter-words
key_go Escape
shot 06-book-words
key_go shift+Tab shift+Tab Return
# The search field has the focus: the places show as the words are typed.
act root xdotool type --delay 40 "OWL" || fail "no places listed for OWL"
shot 07-find-in-book
act root xdotool type --delay 40 " Hooted TWICE" || fail "the list did not follow the typing"
shot 08-find-one-place
# Tab to the place, Enter: the page opens with the words found selected.
key_go Tab Return
shot 09-found-on-the-page
# Typing replaces exactly what was found (and nothing else) when the selection was right.
xdotool type --delay 20 "heron called twice"
xdotool key ctrl+s
wait_for stored "Snow fell. The heron called twice beyond the frozen mill." || fail "the words found were not the ones selected"
! stored "owl hooted" || fail "the words found are still stored"
echo "find in book: the sentence found from Book details, opened selected, replaced and stored"

echo "writer's aids done; screenshots in $SHOTS"
