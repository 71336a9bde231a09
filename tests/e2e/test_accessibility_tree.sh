#!/usr/bin/env bash
# The real program as a screen-reader user meets it: on a private session bus, with the toolkit's
# accessibility bridge on, under its own X server, a11y_walk.py presses Tab, Enter and Esc through
# every screen and checks each control's role and name in the AT-SPI tree.
set -euo pipefail
BUILD=${1:?build directory}
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "${2:-}" != inner ]; then
  WORK=$(mktemp -d /tmp/plumleaf-a11y-XXXXXX)
  trap 'rm -rf "$WORK"' EXIT
  . "$HERE/x_session.sh"
  private_home "$WORK"   # before the bus starts: its helpers keep their sockets in our runtime dir
  # A library to walk through, read back from the library copy at start.
  mkdir -p "$HOME/Documents/plumleaf"
  cat > "$HOME/Documents/plumleaf/plumleaf_books.json" <<'JSON'
[{"title": "Dawn at Sea", "description": "A voyage.", "author": "Ann Reed", "chapters": [
   {"title": "Harbour", "pages": [
     {"title": "Shore", "content": "Gulls over the \"old\" pier.", "notes": "", "media": []},
     {"title": "Tide", "content": "", "notes": "", "media": []}]},
   {"title": "Open Water", "pages": []}]},
 {"title": "Night Garden", "description": "", "author": "", "chapters": []}]
JSON
  dbus-run-session -- bash "$0" "$BUILD" inner "$WORK"
  exit $?
fi

WORK=$3
APP=$BUILD/host/plumleaf
XPID=""; APID=""
cleanup() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null || true
  [ -n "$APID" ] && wait "$APID" 2>/dev/null || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
}
trap cleanup EXIT
. "$HERE/x_session.sh"
start_x_server "$WORK"

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$APP" >"$WORK/app.log" 2>&1 &
APID=$!
win=""
for _ in $(seq 1200); do   # up to two minutes on a busy machine
  win=$(xdotool search --onlyvisible --name '^Plumleaf$' 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  kill -0 "$APID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$win" ]; then echo "FAIL: no Plumleaf window"; cat "$WORK/app.log"; exit 1; fi
# Without a window manager a click gives the window the keyboard: on its corner, where the
# backdrop has no control.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 4)) $((Y + 4)) click 1

status=0
/usr/bin/python3 "$HERE/a11y_walk.py" || status=$?
if [ "$status" != 0 ]; then echo "--- app log"; cat "$WORK/app.log"; fi
exit "$status"
