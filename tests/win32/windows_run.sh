#!/usr/bin/env bash
# Plumleaf for Windows, tried as a Windows user would, under Wine in a private X server: build the
# release (packaging/windows/make-release.sh), check the executable's resources, install it
# silently with its installer, start the installed program, write a book (create it, open it, add
# a chapter and a page with text), export it as PDF through the save dialog, close the window
# (exit code 0), and find the library again on the next start. Screenshots go to
# <build-dir>/windows/shots.
#   usage: windows_run.sh <build-dir>
# Qt for Windows comes from the cache of packaging/windows/build-qt.sh, else from an archive made
# by it in ../shared/cache, else it is built when PLUMLEAF_BUILD_QT_WINDOWS=1 (hours). Without any
# of them the run is not done: one line says why, and the exit status 77 reports it as skipped.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 <build-dir>" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)/windows
build_qt=$root/packaging/windows/build-qt.sh

if ! "$build_qt" --prefix >/dev/null; then
  archive=$root/../shared/cache/$("$build_qt" --name).tar.zst
  if [ -f "$archive" ]; then
    echo "== Qt for Windows from $archive"
    "$build_qt" --unpack "$archive" >/dev/null
  elif [ "${PLUMLEAF_BUILD_QT_WINDOWS:-}" = 1 ]; then
    echo "== building Qt for Windows (PLUMLEAF_BUILD_QT_WINDOWS=1)"
    nice -n 19 "$build_qt"
  else
    echo "SKIPPED: the Windows run was not done: Qt for Windows is not built ($("$build_qt" --name) is neither in ~/.cache/plumleaf-win nor in ../shared/cache; PLUMLEAF_BUILD_QT_WINDOWS=1 builds it, which takes hours)"
    exit 77
  fi
fi

t0=$SECONDS
bash "$root/packaging/windows/make-release.sh" "$out"
version=$(sed -n 's/^project(Plumleaf VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
setup=$out/Plumleaf-Setup-$version.exe
echo "== resources of Plumleaf.exe"
/usr/bin/python3 "$here/check_resources.py" "$out/Plumleaf/Plumleaf.exe"
echo "release built and checked in $((SECONDS - t0)) s"

# --- the run under Wine -----------------------------------------------------------------------
t1=$SECONDS
work=$(mktemp -d /tmp/plumleaf-wine-XXXXXX)
shots=$out/shots
rm -rf "$shots"; mkdir -p "$shots"
XPID=""; APID=""
cleanup() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$root/tests/e2e/x_session.sh"
private_home "$work"
export WINEPREFIX=$work/wineprefix TMPDIR=$work/tmp WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
mkdir -p "$TMPDIR"
start_x_server "$work"
fail() { echo "FAIL: $*"; echo "--- program output"; cat "$work"/app*.log 2>/dev/null || true; exit 1; }

wine wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; fail "no Wine prefix"; }
user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 ! -name Public | head -1)
[ -n "$user_dir" ] || fail "no user folder in the Wine prefix"
installed=$user_dir/AppData/Local/Programs/Plumleaf

echo "== silent install"
wine "$setup" /S || fail "the installer failed"
[ -f "$installed/Plumleaf.exe" ] || fail "Plumleaf.exe is not in $installed"
[ -f "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Plumleaf.lnk" ] ||
  fail "no Start-menu entry"

# Starts the installed program (its output in app-N.log) and finds its window; the X window of a
# Wine top-level window is its client area.
start_program() { # N
  (cd "$HOME" && exec wine "$installed/Plumleaf.exe") >"$work/app-$1.log" 2>&1 &
  APID=$!
  win=""
  for _ in $(seq 600); do
    win=$(xdotool search --onlyvisible --name '^Plumleaf$' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    kill -0 "$APID" 2>/dev/null || fail "Plumleaf.exe ended before showing its window"
    sleep 0.1
  done
  [ -n "$win" ] || fail "no Plumleaf window"
  eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y, WIDTH, HEIGHT
}
shot() { import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shots/$1.png"; }
# Runs of near-white rows, at least 12 pixels tall, crossing screen column x between y0 and y1:
# "y0-y1" per line, top first (the white buttons).
white_runs() { # x y0 y1
  import -window root "$work/probe.png"
  convert "$work/probe.png" -crop "1x$(($3 - $2))+$1+$2" txt:- | /usr/bin/python3 -c '
import re, sys
y0 = int(sys.argv[1]); rows = []
for line in sys.stdin:
    m = re.match(r"0,(\d+): \((\d+),(\d+),(\d+)", line)
    if m and min(map(int, m.groups()[1:])) >= 245: rows.append(int(m.group(1)))
start = None
for i, y in enumerate(rows):
    if start is None: start = y
    if i + 1 == len(rows) or rows[i + 1] != y + 1:
        if y - start >= 12: print("%d-%d" % (y0 + start, y0 + y))
        start = None' "$2"
}
# The home screen follows the splash: its sign holds the three white buttons, and the fade into
# it is over when two shots in a row are equal.
wait_for_home() {
  local x0 y0 x1 y1 previous="" now
  read -r x0 y0 x1 y1 < <(place 1.8318425760286225 0.545 0.505 0.845 0.74)
  for _ in $(seq 300); do
    if [ "$(white_runs $(( (x0 + x1) / 2 )) "$y0" "$y1" | wc -l)" -ge 3 ]; then
      shot home
      now=$(md5sum <"$shots/home.png")
      [ "$now" = "$previous" ] && return 0
      previous=$now
    fi
    sleep 0.3
  done
  fail "the home screen did not appear"
}
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-0.6}"; }
at() { echo $((X + $1)) $((Y + $2)); }
place() { # ratio left top right bottom -> "x0 y0 x1 y1": where a part of the backdrop lands
  /usr/bin/python3 - "$WIDTH" "$HEIGHT" "$X" "$Y" "$@" <<'PY'
import sys
W, H, X, Y = map(float, sys.argv[1:5]); a, l, t, r, b = map(float, sys.argv[5:10])
if W / H > a: pw, ph, px, py = a * H, H, (W - a * H) / 2, 0
else: pw, ph, px, py = W, W / a, 0, (H - W / a) / 2
print(int(X + px + l * pw + 8), int(Y + py + t * ph + 8), int(X + px + r * pw - 8), int(Y + py + b * ph - 8))
PY
}
# The screen y of the middle of the last white button crossing column x between y0 and y1
# ("Create Chapter", "Create Page").
white_button() { # x y0 y1
  local last
  last=$(white_runs "$@" | tail -1)
  [ -n "$last" ] || return 1
  echo $(( (${last%-*} + ${last#*-}) / 2 ))
}
scroll_down() { xdotool mousemove "$1" "$2" click --repeat 12 5; sleep 0.5; }
close_window() { # as the frame's close button does: WM_DELETE_WINDOW to the X window
  /usr/bin/python3 - "$win" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
ev = ClientMessage(type=33, window=int(sys.argv[1]), format=32,
                   message_type=x.XInternAtom(d, b"WM_PROTOCOLS", 0))
ev.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
ev.data[1] = 0
x.XSendEvent(d, int(sys.argv[1]), 0, 0, ctypes.byref(ev))
x.XFlush(d)
PY
}
wait_for_exit() { # the exit code of the program, once it has ended
  for _ in $(seq 300); do kill -0 "$APID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$APID" 2>/dev/null && fail "still running after its window was closed"
  local status=0; wait "$APID" || status=$?
  APID=""
  return $status
}
library=$user_dir/Documents/plumleaf/plumleaf_books.json

echo "== first start"
start_program 1
echo "window: ${WIDTH}x${HEIGHT} at ${X},${Y}"
wait_for_home
shot 01-home
read -r hx0 hy0 hx1 hy1 < <(place 1.8318425760286225 0.545 0.505 0.845 0.74)
read -r cx0 cy0 cx1 cy1 < <(place 1.7916666666666667 0.2688953488372093 0.33203125 0.7340116279069767 0.72265625)
cmid=$(( (cx0 + cx1) / 2 ))

# Create Book: title, author, description, then the button (from the keyboard).
click $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 - 50 )) 1.5
click "$cmid" $(( cy0 + 45 + 8 + 20 ))
xdotool type --delay 30 "The Lantern Fox"; xdotool key Tab
xdotool type --delay 30 "Ada Moss"; xdotool key Tab
xdotool type --delay 30 "A fox carries a lantern through the winter woods."
xdotool key Tab space
for _ in $(seq 100); do grep -qs "The Lantern Fox" "$library" && break; sleep 0.1; done
grep -qs "The Lantern Fox" "$library" || fail "the new book was not stored in $library"
shot 02-create-book
xdotool key Escape; sleep 1.2

# My Books, and the book opened from it.
click $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 )) 1.5
shot 03-my-books
read -r bx0 by0 bx1 by1 < <(place 1.83203125 0.3425728500355366 0.3255208333333333 0.6581378820184791 0.7916666666666666)
click $(( (bx0 + bx1) / 2 )) $(( by0 + 45 + 50 + 25 )) 1.5
shot 04-book-details

# A chapter, then a page in it.
scroll_down "$cmid" $(( cy0 + 150 ))
y=$(white_button $(( cx1 - 30 )) "$cy0" "$cy1") || fail "no Create Chapter button"
click "$cmid" "$y" 1.0
xdotool type --delay 30 "Into the Woods"
xdotool key Tab Tab space
for _ in $(seq 100); do grep -qs "Into the Woods" "$library" && break; sleep 0.1; done
grep -qs "Into the Woods" "$library" || fail "the chapter was not stored"
scroll_down "$cmid" $(( cy0 + 150 ))
y=$(white_button $(( cx1 - 30 )) "$cy0" "$cy1") || fail "no Create Chapter button"
click "$cmid" $(( y - 60 )) 1.5
shot 05-chapter-details
scroll_down "$cmid" $(( cy0 + 150 ))
y=$(white_button $(( cx1 - 30 )) "$cy0" "$cy1") || fail "no Create Page button"
click "$cmid" "$y" 1.0
xdotool type --delay 30 "The Frozen Brook"
xdotool key Tab Tab space
for _ in $(seq 100); do grep -qs "The Frozen Brook" "$library" && break; sleep 0.1; done
grep -qs "The Frozen Brook" "$library" || fail "the page was not stored"

# The page editor: write, then "Save Page".
click "$cmid" $(( cy0 + 157 )) 1.5
shot 06-page-editor
click $(at 400 330)
xdotool type --delay 20 "Snow fell softly on the brook while the fox listened for the ice to sing."
click $(at 451 251) 1.0
for _ in $(seq 100); do grep -qs "Snow fell softly" "$library" && break; sleep 0.1; done
grep -qs "Snow fell softly" "$library" || fail "the page text was not stored"
shot 07-page-written

# Back to the book, then Export To PDF through the save dialog.
click $(at 256 251) 1.2
xdotool key Escape; sleep 1.2
pdf_unix=$HOME/lantern-fox.pdf
pdf_windows=$(winepath -w "$pdf_unix")
click $(at 599 269) 0.5
# Windows' own save dialog is a window of its own: give it the keyboard, then replace the
# suggested name (its name field has the focus; Wine's edit fields know no Ctrl+A).
dialog=""
for _ in $(seq 300); do
  dialog=$(xdotool search --onlyvisible --name '.' 2>/dev/null | grep -vx "$win" | tail -1 || true)
  [ -n "$dialog" ] && break; sleep 0.1
done
[ -n "$dialog" ] || fail "no save dialog"
sleep 1
import -window root "$shots/08-save-dialog.png"
xdotool windowfocus --sync "$dialog"
xdotool key End shift+Home
xdotool type --delay 20 "$pdf_windows"
xdotool key Return
for _ in $(seq 300); do [ -s "$pdf_unix" ] && break; sleep 0.1; done
[ -s "$pdf_unix" ] || fail "no PDF written to $pdf_windows"
sleep 1
shot 09-exported
pdftotext "$pdf_unix" "$work/out.txt"
for text in "The Lantern Fox" "Ada Moss" "Into the Woods" "The Frozen Brook" "Snow fell softly on the brook"; do
  grep -qF "$text" "$work/out.txt" || fail "the PDF text lacks \"$text\""
done
dests=$(pdfinfo -dests "$pdf_unix")
printf '%s\n' "$dests" | grep -q '\[' || { printf '%s\n' "$dests"; fail "the PDF has no named destinations"; }

# Back to My Books: the picture of the library to find again after the restart.
xdotool key Escape; sleep 1.2
xdotool mousemove $(at 5 5); sleep 0.5
shot 10-my-books-before-close

echo "== closing the window"
close_window
status=0; wait_for_exit || status=$?
[ "$status" = 0 ] || fail "exit code $status after the window was closed"

echo "== second start: the library is found again"
start_program 2
wait_for_home
read -r hx0 hy0 hx1 hy1 < <(place 1.8318425760286225 0.545 0.505 0.845 0.74)
click $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 )) 1.5
xdotool mousemove $(at 5 5); sleep 0.5
shot 11-my-books-after-restart
# The same list as before the restart, allowing for a few pixels of anti-aliasing.
differing=$(compare -metric AE -fuzz 8% "$shots/10-my-books-before-close.png" \
  "$shots/11-my-books-after-restart.png" null: 2>&1 || true)
[ "${differing%% *}" -lt 500 ] 2>/dev/null ||
  fail "My Books after the restart differs from before it ($differing pixels)"
close_window
status=0; wait_for_exit || status=$?
[ "$status" = 0 ] || fail "exit code $status after the second start"
echo "Wine run done in $((SECONDS - t1)) s; screenshots in $shots"
