#!/usr/bin/env bash
# Screenshots of the first screens (splash, home, Create Book, Settings, About) under Xvfb, at
# 1280x720 and in a tall and a wide window.  usage: tools/shell_screenshots.sh <build dir> <out dir>
set -euo pipefail
BUILD=${1:?build directory}; OUT=${2:?output folder}
mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/plumleaf-shots-XXXXXX)
XPID=""; APID=""
cleanup() { [ -n "$APID" ] && kill "$APID" 2>/dev/null; [ -n "$XPID" ] && kill "$XPID" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT
export HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
exec 3> "$WORK/display"
Xvfb -displayfd 3 -screen 0 1700x1100x24 -nolisten tcp >/dev/null 2>&1 &
XPID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$WORK/display")

area() { # window-w window-h ratio l t r b -> x0 y0 x1 y1 inside the window
  /usr/bin/python3 -c '
import sys
W, H, a, l, t, r, b = map(float, sys.argv[1:])
if W / H > a: pw, ph, px, py = a * H, H, (W - a * H) / 2, 0
else: pw, ph, px, py = W, W / a, 0, (H - W / a) / 2
print(int(px + l * pw + 8), int(py + t * ph + 8), int(px + r * pw - 8), int(py + b * ph - 8))' "$@"
}
shot() { import -window "$win" "$WORK/raw.png"; /usr/bin/convert "$WORK/raw.png" -strip -colors 255 "PNG8:$OUT/$1.png"; }
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }

for shape in 1280x720 760x1000 1600x600; do
  W=${shape%x*}; H=${shape#*x}
  "$BUILD/host/plumleaf" >/dev/null 2>&1 &
  APID=$!
  win=""
  for _ in $(seq 100); do win=$(xdotool search --name '^Plumleaf$' 2>/dev/null | head -1 || true); [ -n "$win" ] && break; sleep 0.1; done
  xdotool windowsize "$win" "$W" "$H"
  sleep 1.6; shot "splash-$shape"
  sleep 5.4; shot "home-$shape"
  read -r x0 y0 x1 y1 < <(area "$W" "$H" 1.8318425760286225 0.545 0.505 0.845 0.74)
  cy=$(( (y0 + y1) / 2 )); step=$(( (y1 - y0) / 3 ))
  click $(( (x0 + x1) / 2 )) $(( cy - step ))   # Create Book
  sleep 1; shot "create-book-$shape"
  xdotool key Escape; sleep 0.8
  click $(( (x0 + x1) / 2 )) $(( cy + step ))   # Settings
  sleep 1; shot "settings-$shape"
  read -r x0 y0 x1 y1 < <(area "$W" "$H" 1.7916666666666667 0.37 0.31 0.635 0.725)
  xdotool mousemove --window "$win" $(( (x0 + x1) / 2 )) $(( (y0 + y1) / 2 ))
  for _ in $(seq 25); do xdotool click 5; done
  sleep 0.3; click $(( (x0 + x1) / 2 )) $(( y1 - 30 ))   # About, the last row
  sleep 1; shot "about-$shape"
  kill "$APID"; wait "$APID" 2>/dev/null || true; APID=""
done
ls -la "$OUT"
