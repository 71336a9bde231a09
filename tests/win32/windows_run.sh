#!/usr/bin/env bash
# Plumleaf for Windows, tried as a Windows user would, under Wine in a private X server: build the
# release (packaging/windows/make-release.sh), check the executable's resources, install it
# silently with its installer, start the installed program, write a book (create it, open it, add
# a chapter and a page with text, attach a transparent PNG to it and a JPEG to a second page
# through the open dialog), export it as PDF twice through the save dialog (the second time with
# the pictures from the cache) and check both files and their pictures, close the window (exit
# code 0), find the library again on the next start, and uninstall. Screenshots go to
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
  if ! "$build_qt" --qt-built; then
    archive=$root/../shared/cache/$("$build_qt" --name).tar.zst
    if [ -f "$archive" ]; then
      echo "== Qt for Windows from $archive"
      "$build_qt" --unpack "$archive" >/dev/null
    elif [ "${PLUMLEAF_BUILD_QT_WINDOWS:-}" = 1 ]; then
      echo "== building Qt for Windows (PLUMLEAF_BUILD_QT_WINDOWS=1)"
    else
      echo "SKIPPED: the Windows run was not done: Qt for Windows is not built ($("$build_qt" --name) is neither in ~/.cache/plumleaf-win nor in ../shared/cache; PLUMLEAF_BUILD_QT_WINDOWS=1 builds it, which takes hours)"
      exit 77
    fi
  fi
  # Qt is there; the libraries built after it take minutes (or, asked for, all of it: hours).
  nice -n 19 "$build_qt" >/dev/null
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
WORK=$(mktemp -d /tmp/plumleaf-wine-XXXXXX)
SHOTS=$out/shots
rm -rf "$SHOTS"; mkdir -p "$SHOTS"
XPID=""; APID=""; win=""
cleanup() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
. "$root/tests/e2e/x_session.sh"
private_home "$WORK"
export WINEPREFIX=$WORK/wineprefix TMPDIR=$WORK/tmp WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
mkdir -p "$TMPDIR"
start_x_server "$WORK"
# Wine does not tag its X windows with the program's pid: a dialog is any other visible window.
dialog_of() { # PID [NOT]
  local id
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    [ "$id" != "$win" ] && [ "$id" != "${2:-}" ] && { echo "$id"; return 0; }
  done
  return 1
}
# a_window TITLE: waits for the program's window of that title (not any other one: a passing note
# is a window too) to show and hold still, then gives it the keyboard; its id is then in $named.
named=""
window_named() { named=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$named" ]; }
a_window() {
  wait_long window_named "$1" || fail "no \"$1\" window"
  still "$named" || fail "the \"$1\" window does not come to rest"
  xdotool windowfocus --sync "$named"
}
not_dialog() { ! dialog_of "" >/dev/null; }
# wait_long CMD...: wait_for with room for Wine's first starts on a busy machine (three minutes).
wait_long() { wait_for "$@" || wait_for "$@" || wait_for "$@"; }

wine wineboot -i >"$WORK/wineboot.log" 2>&1 || { cat "$WORK/wineboot.log"; fail "no Wine prefix"; }
user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 ! -name Public | head -1)
[ -n "$user_dir" ] || fail "no user folder in the Wine prefix"
installed=$user_dir/AppData/Local/Programs/Plumleaf
library=$user_dir/Documents/plumleaf/plumleaf_books.json
stored() { grep -qsF "$1" "$library"; }

echo "== silent install"
wine "$setup" /S || fail "the installer failed"
[ -f "$installed/Plumleaf.exe" ] || fail "Plumleaf.exe is not in $installed"
[ -f "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Plumleaf.lnk" ] ||
  fail "no Start-menu entry"

# start_program N: the installed program (its output in app-N.log), at its home screen; sets
# APID, win and the window's geometry. The X window of a Wine top-level window is its client area.
running() { kill -0 "$APID" 2>/dev/null; }
start_program() {
  local t=$SECONDS
  (cd "$HOME" && exec wine "$installed/Plumleaf.exe") >"$WORK/app-$1.log" 2>&1 &
  APID=$!
  wait_long find_window || { running || fail "Plumleaf.exe ended before showing its window"; fail "no Plumleaf window"; }
  eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y, WIDTH, HEIGHT
  xdotool mousemove 0 0   # no hover tint on the buttons looked for
  read -r hx0 hy0 hx1 hy1 < <(place 1.8318425760286225 0.545 0.505 0.845 0.74)
  wait_long home_shown $(( hx1 - 30 )) $(( hy0 - 40 )) "$hy1" || fail "no home screen"
  settled
  echo "start $1: home screen after $((SECONDS - t)) s; window ${WIDTH}x${HEIGHT} at ${X},${Y}"
}
# close_program WHAT: as the frame's close button does; the program must end with exit code 0.
close_program() {
  request_close "$win"
  wait_long ended || fail "still running after the window was closed $1"
  local status=0; wait "$APID" || status=$?
  APID=""
  [ "$status" = 0 ] || fail "exit code $status after the window was closed $1"
}
ended() { ! running; }

echo "== first start"
start_program 1
shot 01-home
read -r cx0 cy0 cx1 cy1 < <(place 1.7916666666666667 0.2688953488372093 0.33203125 0.7340116279069767 0.72265625)
cmid=$(( (cx0 + cx1) / 2 ))

# Create Book: title, author, description, then the button (from the keyboard).
go $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 - 50 ))
click "$cmid" $(( cy0 + 45 + 8 + 20 ))
xdotool type --delay 30 "The Lantern Fox"; xdotool key Tab
xdotool type --delay 30 "Ada Moss"; xdotool key Tab
xdotool type --delay 30 "A fox carries a lantern through the winter woods."
xdotool key Tab space
wait_long stored "The Lantern Fox" || fail "the new book was not stored in $library"
settled
shot 02-create-book
key_go Escape

# My Books, and the book opened from it, by clicks; open_book goes there again from any screen
# below the book's (Esc to home first), so the book's screen opens anew, scrolled to its top and
# with the keyboard focus on none of its controls.
read -r bx0 by0 bx1 by1 < <(place 1.83203125 0.3425728500355366 0.3255208333333333 0.6581378820184791 0.7916666666666666)
open_book() {
  go $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 ))
  [ -n "${1:-}" ] && shot "$1"
  go $(( (bx0 + bx1) / 2 )) $(( by0 + 45 + 50 + 25 ))
}
open_book 03-my-books
shot 04-book-details

# A chapter, then a page in it, from the keyboard: Wine hands wheel scrolls to the program late,
# so a picture of the list taken after one may show it before the scroll. On a screen opened anew,
# Tab goes to the first control, Shift+Tab from there to the last ("Create Chapter", "Create
# Page"), which is scrolled into view, and the last row's title stands three stops before that.
to_last_row() { xdotool key Tab shift+Tab shift+Tab shift+Tab shift+Tab; }
xdotool key Tab shift+Tab
settled
look "$win" "$WORK/no-chapter.ppm"
key_go space
xdotool type --delay 30 "Into the Woods"
xdotool key Tab Tab space
wait_long stored "Into the Woods" || fail "the chapter was not stored"
settled
# The screen under the prompt follows the library: the new chapter's row is there.
_differs_from "$win" "$WORK/no-chapter.ppm" || fail "the book's screen does not show the new chapter"
key_go Escape
key_go Escape
open_book
to_last_row
key_go space
shot 05-chapter-details
# reopen_chapter: from a screen of the chapter or below it, the book's screen opened anew and the
# chapter, its last row, opened again.
reopen_chapter() {
  key_go Escape
  key_go Escape
  key_go Escape
  open_book
  to_last_row
  key_go space
}
# new_page TITLE: "Create Page" (the last control of the chapter's screen), the title typed and
# stored; then the book's screen opened anew and the chapter, its last row, opened again.
new_page() {
  xdotool key Tab shift+Tab
  key_go space
  xdotool type --delay 30 "$1"
  xdotool key Tab Tab space
  wait_long stored "$1" || fail "the page \"$1\" was not stored"
  settled
  reopen_chapter
}
new_page "The Frozen Brook"

# The page editor: write, then "Save Page".
to_last_row
key_go space
shot 06-page-editor
click $(at 400 330)
xdotool type --delay 20 "Snow fell softly on the brook while the fox listened for the ice to sing."
click $(at 451 251)
wait_long stored "Snow fell softly" || fail "the page text was not stored"
settled
shot 07-page-written

# Two pictures, one a page: a page keeps one picture, a newer one of the same kind takes its
# place. The PNG has real transparency (its PDF form needs a soft mask); the JPEG goes into the
# PDF unchanged.
glow=$WORK/glow.png lantern=$WORK/lantern.jpg
/usr/bin/convert -size 320x200 radial-gradient:'rgba(255,128,0,1)-rgba(80,0,160,0)' PNG32:"$glow"
/usr/bin/convert -size 300x200 gradient:orange-purple -quality 90 "$lantern"
[ "$(/usr/bin/identify -format '%[channels] %[opaque]' "$glow")" = "srgba false" ] ||
  fail "$glow has no transparent pixels"
# attach FILE [CHOICE-SHOT OPEN-SHOT]: "+  Add Media" in the page editor, "Add Image" (the choice
# is a window of its own, its first button has the focus), then the file's Windows path typed into
# the open dialog's name field, which has the focus.
attach() {
  click $(at 878 259)
  a_window "Add to the page"
  [ -z "${2:-}" ] || import -window root "$SHOTS/$2.png"
  xdotool key space
  a_window "Choose a file"
  [ -z "${3:-}" ] || import -window root "$SHOTS/$3.png"
  xdotool key End shift+Home
  xdotool type --delay 20 "$(winepath -w "$1")"
  xdotool key Return
  wait_long stored "$(basename "$1")" || fail "$(basename "$1") was not stored in $library"
  wait_long not_dialog || fail "a dialog stays after $(basename "$1") was added"
  settled
}
attach "$glow" 08-media-choice 09-open-dialog
shot 10-page-with-picture

# A second page in the chapter, for the JPEG: made from the chapter's screen opened anew, then
# opened as its last row.
go $(at 256 251)
reopen_chapter
new_page "The Owl's Riddle"
to_last_row
key_go space
attach "$lantern"
shot 11-second-page-with-picture
/usr/bin/python3 - "$library" <<'PY' || fail "the pages' pictures are not as attached"
import json, sys
pages = json.load(open(sys.argv[1], encoding="utf-8"))[0]["chapters"][0]["pages"]
media = [[(m["kind"], m["name"]) for m in p["media"]] for p in pages]
assert media == [[("image", "glow.png")], [("image", "lantern.jpg")]], media
assert pages[0]["content"].startswith("Snow fell softly"), pages[0]
PY

# export_pdf FILE DIALOG-SHOT EXPORTED-SHOT: from home, the book's screen opened anew, Export To
# PDF (its third control) through Windows' own save dialog, to FILE; back at home after it.
export_pdf() {
  open_book
  xdotool key Tab Tab Tab space
  a_window "Export To PDF"
  import -window root "$SHOTS/$2.png"
  # Replace the suggested name (the name field has the focus; Wine's edit fields know no Ctrl+A).
  xdotool key End shift+Home
  xdotool type --delay 20 "$(winepath -w "$1")"
  xdotool key Return
  wait_long pdf_written "$1" || fail "no PDF written to $(winepath -w "$1")"
  settled
  shot "$3"
  key_go Escape
  key_go Escape
}
pdf_written() { [ -s "$1" ] && not_dialog; }
go $(at 256 251)
key_go Escape
key_go Escape
key_go Escape
pdf=$HOME/lantern-fox.pdf again=$HOME/lantern-fox-again.pdf
export_pdf "$pdf" 12-save-dialog 13-exported
# The pictures prepared for it are kept in the cache; the next export must take them from there:
# an entry read again is touched, one found wanting is made anew (a new file).
entries() { find "$user_dir/AppData/Local" -path '*/pdf-pictures/*.pic' -printf "%p %i %s\n" | sort; }
two_entries() { [ "$(entries | wc -l)" = 2 ]; }
wait_long two_entries || { entries; fail "the pictures of $pdf are not in the cache"; }
entries_before=$(entries)
touched_before=($(entries | while read -r f _; do stat -c %Y "$f"; done))
export_pdf "$again" 14-save-dialog-again 15-exported-again
[ "$(entries)" = "$entries_before" ] ||
  { printf 'before:\n%s\nafter:\n%s\n' "$entries_before" "$(entries)"; fail "the repeat export made its pictures anew"; }
touched=($(entries | while read -r f _; do stat -c %Y "$f"; done))
for i in 0 1; do
  [ "${touched[i]}" -gt "${touched_before[i]}" ] || fail "the repeat export did not read the cached pictures"
done

pdftotext "$pdf" "$WORK/out.txt"
for text in "The Lantern Fox" "Ada Moss" "Into the Woods" "The Frozen Brook" "Snow fell softly on the brook" \
            "The Owl's Riddle"; do
  grep -qF "$text" "$WORK/out.txt" || fail "the PDF text lacks \"$text\""
done
dests=$(pdfinfo -dests "$pdf")
printf '%s\n' "$dests" | grep -q '\[' || { printf '%s\n' "$dests"; fail "the PDF has no named destinations"; }
# Both exports: a sound file; the PNG with its soft mask on its page and the JPEG (as such), at
# their own sizes; the same pictures in both.
for f in "$pdf" "$again"; do
  checked=$(qpdf --check "$f" 2>&1) && ! grep -q WARNING <<<"$checked" ||
    { printf '%s\n' "$checked"; fail "qpdf finds fault with $f"; }
  list=$(pdfimages -list "$f")
  printf '%s\n' "$list" | awk 'NR > 2 { print $3, $4, $5, $9 }' | cmp -s - <(printf '%s\n' \
    "image 320 200 image" "smask 320 200 image" "image 300 200 jpeg") &&
    printf '%s\n' "$list" | awk 'NR == 3 { p = $1 } NR == 4 { exit $1 != p }' ||
    { printf '%s\n' "$list"; fail "the pictures in $f are not the two attached"; }
done
# pictures_of PDF DIR: its pictures as PNG files (DIR/p-NNN.png) and as stored (DIR/all-NNN.*).
pictures_of() { mkdir "$2"; pdfimages -png "$1" "$2/p"; pdfimages -all "$1" "$2/all"; }
pictures_of "$pdf" "$WORK/first"
pictures_of "$again" "$WORK/again"
for f in "$WORK"/first/p-*.png; do
  cmp -s "$f" "$WORK/again/${f##*/}" || fail "${f##*/} of the repeat export differs from the first export's"
done
[ "$(ls "$WORK"/again/p-*.png | wc -l)" = 3 ] || fail "the repeat export has other pictures than the first"
# The PNG's colour and transparency arrive intact; the JPEG is the file itself, in both.
/usr/bin/convert "$glow" -alpha off PNG24:"$WORK/glow-colour.png"
/usr/bin/convert "$glow" -alpha extract "$WORK/glow-alpha.png"
same_pixels() {
  local apart
  apart=$(/usr/bin/compare -metric AE "$1" "$2" null: 2>&1 || true)
  [ "$apart" = 0 ] || fail "$2 from the PDF is not ${1##*/} ($apart pixels differ)"
}
same_pixels "$WORK/glow-colour.png" "$WORK/first/p-000.png"
same_pixels "$WORK/glow-alpha.png" "$WORK/first/p-001.png"
for f in "$WORK/first" "$WORK/again"; do
  jpegs=("$f"/all-*.jpg)
  [ ${#jpegs[@]} = 1 ] && cmp -s "${jpegs[0]}" "$lantern" || fail "the JPEG in $f's PDF is not $lantern unchanged"
done

# My Books opened from home by a click, as after the restart below: the picture of the library to
# find again after the restart.
go $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 ))
xdotool mousemove $(at 5 5)
settled
shot 16-my-books-before-close

echo "== closing the window"
close_program "on My Books"

echo "== second start: the library is found again"
start_program 2
go $(( (hx0 + hx1) / 2 )) $(( (hy0 + hy1) / 2 ))
xdotool mousemove $(at 5 5)
settled
shot 17-my-books-after-restart
# The same list as before the restart, allowing for a few pixels of anti-aliasing.
differing=$(compare -metric AE -fuzz 8% "$SHOTS/16-my-books-before-close.png" \
  "$SHOTS/17-my-books-after-restart.png" null: 2>&1 || true)
[ "${differing%% *}" -lt 500 ] 2>/dev/null ||
  fail "My Books after the restart differs from before it ($differing pixels)"
close_program "after the second start"

echo "== silent uninstall: the program goes, the books stay"
# _?= runs the uninstaller in place, so it ends only when it is done.
wine "$installed/Uninstall Plumleaf.exe" /S "_?=$(winepath -w "$installed")" || fail "the uninstaller failed"
[ ! -e "$installed/Plumleaf.exe" ] || fail "Plumleaf.exe is still installed"
[ ! -e "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Plumleaf.lnk" ] ||
  fail "the Start-menu entry is still there"
stored "Snow fell softly" || fail "the uninstaller touched the library"
echo "Wine run done in $((SECONDS - t1)) s; screenshots in $SHOTS"
