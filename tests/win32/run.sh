#!/usr/bin/env bash
# Cross-builds the Windows host helpers and their tests with mingw-w64 in <build-dir>/win32 and
# runs the tests under Wine inside a private Xvfb. (Plumleaf.exe itself: tests/win32/windows_run.sh.)
#   usage: run.sh <build-dir>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ "${1:-}" = --under-xvfb ]; then
  # Inside xvfb-run: one wineserver for the whole ctest run. Wine's helper processes would keep
  # ctest's output pipe open if each test started its own.
  cross=$2
  export WINEPREFIX=$cross/wineprefix HOME=$cross/home TMPDIR=$cross/tmp
  export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
  mkdir -p "$WINEPREFIX" "$HOME" "$TMPDIR"
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true; wineserver -w || true' EXIT
  wine wineboot >"$cross/wineboot.log" 2>&1 || { cat "$cross/wineboot.log"; exit 1; }
  ctest --test-dir "$cross" --output-on-failure --timeout 120
  exit
fi

[ $# -eq 1 ] || { echo "usage: $0 <build-dir>" >&2; exit 2; }
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres x86_64-w64-mingw32-objdump \
            wine wineserver xvfb-run xauth; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run ./dev.sh setup" >&2; exit 1; }
done
mkdir -p "$1"
cross=$(cd "$1" && pwd)/win32

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
echo "== cross build in $cross"
cmake -S "$here/cross" -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${launcher[@]}" >/dev/null
cmake --build "$cross" -j 2

echo "== tests under Wine"
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash "$here/run.sh" --under-xvfb "$cross"
