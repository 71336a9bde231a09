#!/usr/bin/env bash
# What a writer sees in the real program under its own X server, with a big book in the library:
# - every fade is seen whole (splash -> home, pushing and popping screens): the program's frame
#   log must show at least nine in-between frames for each, however busy the machine;
# - long lists (Book details with 30 chapters, Chapter details with 20 pages, My Pages with 400)
#   scrolled to their end show their last row just above the end of the parchment;
# - the page editor keeps the caret in sight when typing past the bottom, and after Ctrl+End on a
#   50,000-character page.
# Screenshots are kept in $SHOTS (default: the build's e2e-shots folder).
set -euo pipefail
. "$(dirname "$0")/x_session.sh"
e2e_begin "${1:-}" fit_and_fades

# The library: one book of 30 chapters; the first 20 hold 20 pages each (400 in all). The first
# page is empty, the second holds 50,000 characters.
mkdir -p "$HOME/Documents/plumleaf"
/usr/bin/python3 - "$HOME/Documents/plumleaf/plumleaf_books.json" <<'PY'
import json, sys
long_text = "".join("Line %d of a long tale, told slowly by the fire.\n" % i for i in range(1100))[:50000]
chapters = []
for c in range(30):
    pages = []
    for p in range(20 if c < 20 else 0):
        content = long_text if (c, p) == (0, 1) else ""
        pages.append({"title": "Page %d of chapter %d" % (p + 1, c + 1), "content": content, "notes": "", "media": []})
    chapters.append({"title": "Chapter %d: the road past the mill" % (c + 1), "pages": pages})
book = {"title": "Orchard Tales", "description": "", "author": "Ada Moss", "chapters": chapters}
json.dump([book], open(sys.argv[1], "w", encoding="utf-8"))
PY

start_x_server "$WORK"
export PLUMLEAF_FRAME_LOG=$WORK/frames.log
: > "$PLUMLEAF_FRAME_LOG"
"$APP" >"$WORK/app.log" 2>&1 &
APID=$!
win=""
for _ in $(seq 200); do
  win=$(xdotool search --onlyvisible --name '^Plumleaf$' 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break; sleep 0.1
done
[ -n "$win" ] || fail "no Plumleaf window"
eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y, WIDTH, HEIGHT
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 720 ] || fail "window is ${WIDTH}x${HEIGHT}"

# Waits until the frame log holds `count` ends of fades of `screen` in `direction`.
ends() { grep -c "^$1 $2 end\$" "$PLUMLEAF_FRAME_LOG" || true; }
wait_fade() { # direction screen count
  for _ in $(seq 600); do [ "$(ends "$1" "$2")" -ge "$3" ] && return 0; sleep 0.1; done
  fail "no end of the fade $1 of $2"
}
shot() { import -window "$win" "$SHOTS/$1.png" 2>/dev/null || import -window "$win" "$SHOTS/$1.png"; }
# The rows (screen y, top and bottom) of the entry cards crossing screen column x between y0 and
# y1: runs of the cards' near-white fill, at least 20 px tall.
cards() { # x y0 y1
  import -window root "$WORK/probe.png"
  /usr/bin/convert "$WORK/probe.png" -crop "1x$(($3 - $2))+$1+$2" txt:- | /usr/bin/python3 -c '
import re, sys
y0 = int(sys.argv[1]); rows = []
for line in sys.stdin:
    m = re.match(r"0,(\d+): \((\d+),(\d+),(\d+)", line)
    if m and min(map(int, m.groups()[1:])) >= 228: rows.append(int(m.group(1)))
start = None
for i, y in enumerate(rows):
    if start is None: start = y
    if i + 1 == len(rows) or rows[i + 1] != y + 1:
        if y - start >= 20: print(y0 + start, y0 + y)
        start = None' "$2"
}
# Turns the wheel over (x, y) until the picture of the area stays the same through three more
# turns: the list's end (rows made as the list nears its end may take a moment to come).
scroll_to_end() { # x y x0 y0 x1 y1
  local before="" now same=0
  for _ in $(seq 300); do
    xdotool mousemove "$1" "$2" click --repeat 40 5
    now=$(import -window root -crop "$(($5 - $3))x$(($6 - $4))+$3+$4" +repage rgb:- | md5sum)
    if [ "$now" = "$before" ]; then same=$((same + 1)); else same=0; fi
    [ "$same" -ge 3 ] && return 0
    before=$now
  done
  fail "the list never stopped scrolling"
}
scroll_to_top() { xdotool mousemove "$1" "$2" click --repeat 200 4; }
# The list ends 8 px below its last row: the last card (or button) ends that far above the list's
# bottom edge, plus the card's own 6-px gap or the button's shadow room.
expect_list_end() { # name x0 y0 x1 y1
  local last
  last=$(cards $(( $4 - 30 )) "$3" "$5" | tail -1)
  [ -n "$last" ] || fail "$1: no row at the end of the list"
  local bottom=${last#* }
  local gap=$(( $5 - bottom ))
  echo "$1: the last row ends $gap px above the end of the list area"
  [ "$gap" -ge 8 ] && [ "$gap" -le 16 ] || fail "$1: the last row ends $gap px above the list's end"
}

read -r hx0 hy0 hx1 hy1 < <(place 1.8318425760286225 0.545 0.505 0.845 0.74)
read -r bx0 by0 bx1 by1 < <(place 1.83203125 0.3425728500355366 0.3255208333333333 0.6581378820184791 0.7916666666666666)
read -r cx0 cy0 cx1 cy1 < <(place 1.7916666666666667 0.2688953488372093 0.33203125 0.7340116279069767 0.72265625)
read -r px0 py0 px1 py1 < <(place 1.7916666666666667 0.34011627906976744 0.4557291666666667 0.6671511627906976 0.6705729166666667)
read -r tx0 ty0 tx1 ty1 < <(place 1.7916666666666667 0.16715116279069767 0.3072916666666667 0.45784883720930236 0.7486979166666667)
cmid=$(( (cx0 + cx1) / 2 ))

# 1. Splash -> home, then My Books pushed and popped, then pushed again to go on.
wait_fade in HomeScreen 1
shot 01-home
click $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 ))
wait_fade in MyBooksScreen 1
xdotool key Escape
wait_fade out MyBooksScreen 1
click $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 ))
wait_fade in MyBooksScreen 2
shot 02-my-books

# 2. Book details with 30 chapters, scrolled to its end.
click $(( (bx0 + bx1) / 2 )) $(( by0 + 45 + 50 + 25 ))
wait_fade in BookDetailsScreen 1
shot 03-book-details
scroll_to_end "$cmid" $(( (cy0 + cy1) / 2 )) "$cx0" "$cy0" "$cx1" "$cy1"
shot 04-book-details-end
expect_list_end "Book details" "$cx0" "$cy0" "$cx1" "$cy1"

# 3. My Pages with 400 pages, scrolled to its end ("My Pages" sits on the second line of buttons).
scroll_to_top "$cmid" $(( (cy0 + cy1) / 2 ))
click $(( cx0 + 45 )) $(( cy0 + 72 ))
wait_fade in MyPagesScreen 1
shot 05-my-pages
scroll_to_end $(( (px0 + px1) / 2 )) $(( (py0 + py1) / 2 )) "$px0" "$py0" "$px1" "$py1"
shot 06-my-pages-end
expect_list_end "My Pages" "$px0" "$py0" "$px1" "$py1"
xdotool key Escape
wait_fade out MyPagesScreen 1

# 4. Chapter details with 20 pages, scrolled to its end (the first chapter is the first entry).
click "$cmid" $(( cy0 + 229 ))
wait_fade in ChapterDetailsScreen 1
shot 07-chapter-details
scroll_to_end "$cmid" $(( (cy0 + cy1) / 2 )) "$cx0" "$cy0" "$cx1" "$cy1"
shot 08-chapter-details-end
expect_list_end "Chapter details" "$cx0" "$cy0" "$cx1" "$cy1"
scroll_to_top "$cmid" $(( (cy0 + cy1) / 2 ))

# 5. The page editor: typing past the bottom of the text panel keeps the caret in sight.
# Whether a pure white run (a button) at least 12 px tall crosses column x between y0 and y1.
white_at() { # x y0 y1
  import -window root "$WORK/probe.png"
  /usr/bin/convert "$WORK/probe.png" -crop "1x$(($3 - $2))+$1+$2" txt:- | /usr/bin/python3 -c '
import re, sys
rows = [int(m.group(1)) for m in (re.match(r"0,(\d+): \((\d+),(\d+),(\d+)", l) for l in sys.stdin)
        if m and min(map(int, m.groups()[1:])) >= 252]
run = best = 0
for a, b in zip(rows, rows[1:]):
    run = run + 1 if b == a + 1 else 0
    best = max(best, run)
sys.exit(0 if best >= 12 else 1)'
}
panel() { import -window root -crop "$((tx1 - tx0))x$((ty1 - ty0))+$tx0+$ty0" +repage rgb:- | md5sum; }
# Types one letter and waits until the text panel shows a change: the caret's line is in sight.
typed_in_sight() { # what
  local before; before=$(panel)
  xdotool type --delay 30 "$2"
  for _ in $(seq 100); do [ "$(panel)" != "$before" ] && return 0; sleep 0.1; done
  fail "$1: what was typed does not show in the text panel"
}
click "$cmid" $(( cy0 + 157 ))
wait_fade in PageEditorScreen 1
click $(( tx0 + 150 )) $(( ty0 + 130 ))
for i in $(seq 40); do xdotool type --delay 5 "Line $i of the tale"; xdotool key Return; done
typed_in_sight "typing past the bottom" "W"
shot 09-page-editor-typed
! white_at $(( tx0 + 20 )) "$ty0" $(( ty0 + 45 )) || fail "typing past the bottom: the panel did not follow the caret"
xdotool key ctrl+Home
for _ in $(seq 100); do white_at $(( tx0 + 20 )) "$ty0" $(( ty0 + 45 )) && break; sleep 0.1; done
white_at $(( tx0 + 20 )) "$ty0" $(( ty0 + 45 )) || fail "Ctrl+Home: the panel did not go back to the top"
xdotool key Escape
wait_fade out PageEditorScreen 1

# 6. Ctrl+End on the 50,000-character page.
click "$cmid" $(( cy0 + 234 ))
wait_fade in PageEditorScreen 2
click $(( tx0 + 150 )) $(( ty0 + 130 ))
xdotool key ctrl+End
for _ in $(seq 100); do white_at $(( tx0 + 20 )) "$ty0" $(( ty0 + 45 )) || break; sleep 0.1; done
typed_in_sight "Ctrl+End" "W"
shot 10-page-editor-end
! white_at $(( tx0 + 20 )) "$ty0" $(( ty0 + 45 )) || fail "Ctrl+End: the panel did not follow the caret"
xdotool key Escape
wait_fade out PageEditorScreen 2

# Every fade of the run, as the program painted it: whole, one way, nine frames in between at least.
/usr/bin/python3 - "$PLUMLEAF_FRAME_LOG" <<'PY' || fail "a fade was not seen whole"
import sys
fades, frames = [], {}
for line in open(sys.argv[1]):
    way, screen, what = line.split()
    key = (way, screen)
    if what == "end":
        fades.append((way, screen, frames.pop(key, [])))
    else:
        frames.setdefault(key, []).append(float(what))
ok = len(fades) > 0
for way, screen, seen in fades:
    start, end = (0.0, 1.0) if way == "in" else (1.0, 0.0)
    between = [o for o in seen if 0.0 < o < 1.0]
    steady = all((b >= a) if way == "in" else (b <= a) for a, b in zip(seen, seen[1:]))
    whole = bool(seen) and seen[0] == start and seen[-1] == end
    print("fade %-3s %-22s %3d frames, %3d in between%s" % (way, screen, len(seen), len(between),
          "" if whole and steady and len(between) >= 9 else "  <-- not seen whole"))
    ok = ok and whole and steady and len(between) >= 9
sys.exit(0 if ok else 1)
PY
