#!/usr/bin/env bash
# Builds Plumleaf for Windows with the cross-built Qt (build-qt.sh) and makes, in OUT-DIR:
#   Plumleaf/                          the deployed program (runs from any folder)
#   Plumleaf-<version>-portable.zip    that folder zipped
#   Plumleaf-Setup-<version>.exe       the installer (NSIS)
# usage: packaging/windows/make-release.sh OUT-DIR
# Exit status 3 when Qt for Windows has not been built (nothing else is done then).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 OUT-DIR" >&2; exit 2; }
mkdir -p "$1"
OUT=$(cd "$1" && pwd)
JOBS=${JOBS:-$(nproc)}

PREFIX=$("$HERE/build-qt.sh" --prefix) || {
  echo "Qt for Windows is not built: run packaging/windows/build-qt.sh first" >&2; exit 3; }
VERSION=$(sed -n 's/^project(Plumleaf VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
t0=$SECONDS

echo "== backdrop painter for this machine"
cmake -S "$ROOT" -B "$OUT/host-tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUMLEAF_TESTS=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$OUT/host-tools" -j "$JOBS" --target backdrop_painter

echo "== Plumleaf.exe with Qt for Windows ($PREFIX)"
cmake -S "$ROOT" -B "$OUT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUMLEAF_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DPLUMLEAF_MINGW_STATIC=OFF \
  -DPLUMLEAF_WIN_PREFIX="$PREFIX" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DPLUMLEAF_HOST_BACKDROP_PAINTER="$OUT/host-tools/tools/backdrop_painter/backdrop_painter" \
  "${launcher[@]}" >/dev/null
cmake --build "$OUT/build" -j "$JOBS" --target plumleaf

echo "== deploying"
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
/usr/bin/python3 "$HERE/deploy.py" --exe "$OUT/build/host/Plumleaf.exe" \
  --prefix "$PREFIX" --runtime "$gcc_runtime" --runtime /usr/x86_64-w64-mingw32/lib \
  --out "$OUT/Plumleaf" --uninstall-list "$OUT/uninstall-files.nsh"

echo "== portable zip and installer"
zip_file=$OUT/Plumleaf-$VERSION-portable.zip
rm -f "$zip_file"
(cd "$OUT" && zip -q -r -9 "$zip_file" Plumleaf)
setup=$OUT/Plumleaf-Setup-$VERSION.exe
makensis -V2 -DVERSION="$VERSION" -DPAYLOAD="$OUT/Plumleaf" -DFILES="$OUT/uninstall-files.nsh" \
  -DICON="$OUT/build/host/plumleaf.ico" -DOUTFILE="$setup" "$HERE/installer.nsi"
echo "installer: $setup ($(du -h "$setup" | cut -f1))"
echo "portable:  $zip_file ($(du -h "$zip_file" | cut -f1))"
echo "release made in $((SECONDS - t0)) s"
