#!/usr/bin/env bash
# Cross-builds, from Debian's own source packages, what Plumleaf.exe links against on Windows:
# Qt 6.4.2 (qtbase, qtimageformats, qtshadertools, qtmultimedia) for x86_64 mingw-w64 with posix
# threads, release, shared, with the Debian Qt of this machine as host tools; then zlib and
# libdeflate (static), SQLite (a DLL) and Hunspell (static) with the English
# dictionaries that ship beside the program.
# QCoro's parts the app uses (task, future, signal) are headers only; they come from the
# qcoro-qt6-dev package of this machine (see install_qcoro).
#
#   packaging/windows/build-qt.sh            build what is missing, print the prefix
#   packaging/windows/build-qt.sh --prefix   print the prefix when it is built (else exit 1)
#   packaging/windows/build-qt.sh --qt-built exit 0 when Qt itself is built (the rest takes minutes)
#   packaging/windows/build-qt.sh --pack DIR also write DIR/<prefix name>.tar.zst
#   packaging/windows/build-qt.sh --unpack ARCHIVE   install a packed prefix into the cache
#   packaging/windows/build-qt.sh --name     print the prefix's folder name (= archive name without .tar.zst)
#   packaging/windows/build-qt.sh --only STEP  run one step (e.g. hunspell) into the prefix, if not done
#
# The prefix is named by the Qt version and a hash of the recipe (the module options below, the
# toolchain file, the QCoro config), so a changed recipe builds anew and an unchanged one is
# reused; build trees are kept, so a stopped build goes on where it stopped. Each step leaves a
# stamp and its duration in <prefix>/build-times.txt.
# Environment: PLUMLEAF_WIN_CACHE (default ~/.cache/plumleaf-win), JOBS (default nproc).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
QT_VERSION=6.4.2
TRIPLE=x86_64-w64-mingw32
CACHE=${PLUMLEAF_WIN_CACHE:-$HOME/.cache/plumleaf-win}
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
SRC=$CACHE/src
# Build trees are shared by recipe versions: a changed recipe rebuilds only what it changes.
WORK=$CACHE/build
JOBS=${JOBS:-$(nproc)}
HOST_QT_CMAKE=/usr/lib/x86_64-linux-gnu/cmake

# --- the recipe: what is built, and how. The prefix's name carries a hash of it; raise
# RECIPE_REVISION when a build step below changes in a way the lists do not show.
RECIPE_REVISION=1
# Only what the app and Qt Multimedia use; the bundled 3rd-party libraries (zlib, png, jpeg,
# harfbuzz, pcre2, double-conversion) come from the qtbase source tree. Windows draws text with
# DirectWrite, so FreeType is left out.
QTBASE_ARGS=(-DBUILD_SHARED_LIBS=ON -DQT_QMAKE_TARGET_MKSPEC=win32-g++
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=ON
  -DFEATURE_opengl=OFF -DFEATURE_openssl=OFF -DFEATURE_ssl=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_icu=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_sql_sqlite=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF -DFEATURE_libproxy=OFF
  -DINPUT_zstd=no -DFEATURE_androiddeployqt=OFF -DFEATURE_designer=OFF
  -DFEATURE_direct2d=OFF -DFEATURE_direct2d1_1=OFF -DFEATURE_freetype=OFF -DFEATURE_testlib=OFF
  -DFEATURE_schannel=OFF -DFEATURE_tuiotouch=OFF -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF)
# WebP from the bundled libwebp; the other formats (tiff, jasper, mng, ...) are not needed.
IMAGEFORMATS_ARGS=(-DFEATURE_system_webp=OFF -DFEATURE_tiff=OFF -DFEATURE_mng=OFF
  -DFEATURE_jasper=OFF -DFEATURE_wbmp=OFF -DFEATURE_tga=OFF -DFEATURE_macheif=OFF -DFEATURE_icns=OFF)
# Windows Media Foundation is the Windows backend of Qt 6.4 (built into Qt6Multimedia.dll).
MULTIMEDIA_ARGS=(-DFEATURE_spatialaudio=OFF -DFEATURE_spatialaudio_quick3d=OFF
  -DFEATURE_gstreamer=OFF -DFEATURE_ffmpeg=OFF)
# --- end of the recipe

RECIPE_HASH=$( { echo "$QT_VERSION $RECIPE_REVISION"; printf '%s\n' "${QTBASE_ARGS[@]}" \
  "${IMAGEFORMATS_ARGS[@]}" "${MULTIMEDIA_ARGS[@]}"; cat "$TOOLCHAIN" "$HERE"/QCoro6Config*.cmake; } |
  sha256sum | cut -c1-10)
NAME=qt-$QT_VERSION-mingw64-$RECIPE_HASH
PREFIX=$CACHE/$NAME

log() { echo "[build-qt $(date -u +%H:%M:%S)] $*"; }

# Every step, in order, as name:function. A prefix is complete when each has its stamp; steps added
# later (not part of the recipe hash) run on an existing prefix, which then becomes complete.
STEPS=(qtbase:build_qtbase qtimageformats:build_qtimageformats
  qtshadertools:build_qtshadertools qtmultimedia:build_qtmultimedia
  zlib:build_zlib sqlite:build_sqlite libdeflate:build_libdeflate
  qcoro:install_qcoro nlohmann:install_nlohmann hunspell:build_hunspell)
QT_STEPS=(qtbase qtimageformats qtshadertools qtmultimedia)
stamped() { local s; for s in "$@"; do [ -f "$PREFIX/.stamps/${s%%:*}" ] || return 1; done; }

case "${1:-}" in
  --name) echo "$NAME"; exit 0 ;;
  --prefix)
    # A prefix made before a step was added lacks it: running the script again adds it.
    stamped "${STEPS[@]}" || exit 1
    echo "$PREFIX"; exit 0 ;;
  --qt-built)   # the long part is done (the other steps take minutes)
    stamped "${QT_STEPS[@]}"; exit ;;
  --unpack)
    mkdir -p "$CACHE"
    tar -C "$CACHE" -xf "$2"
    stamped "${QT_STEPS[@]}" || { echo "archive $2 does not hold Qt in $NAME" >&2; exit 1; }
    echo "$PREFIX"; exit 0 ;;
esac

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# A deb-src twin of every deb entry of the Debian archive, so apt-get source finds the sources.
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/debian.sources twin=/etc/apt/sources.list.d/debian-src.sources
  apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Version: 6.4.2' && return 0
  if [ -f "$list" ]; then
    sed 's/^Types: deb$/Types: deb-src/' "$list" | as_root tee "$twin" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | as_root tee /etc/apt/sources.list.d/debian-src.list >/dev/null
  fi
  as_root apt-get update -qq
}

# Unpacks one Debian source package (with Debian's patches applied) into $SRC/<dir>.
fetch() { # source-package version dir
  local pkg=$1 version=$2 dir=$3
  [ -d "$SRC/$dir" ] && return 0
  mkdir -p "$SRC"
  (cd "$SRC" && apt-get source -qq --download-only "$pkg=$version" >/dev/null &&
     dpkg-source -x "${pkg}_${version#*:}.dsc" "$dir.tmp" >/dev/null && mv "$dir.tmp" "$dir")
}

# Runs one step once, timing it; the stamp lives in the prefix so a packed prefix carries it.
step() { # name command...
  local name=$1; shift
  [ -f "$PREFIX/.stamps/$name" ] && return 0
  log "$name: start"
  local t0=$SECONDS
  "$@"
  mkdir -p "$PREFIX/.stamps"; touch "$PREFIX/.stamps/$name"
  printf '%-16s %5d s\n' "$name" $((SECONDS - t0)) >> "$PREFIX/build-times.txt"
  log "$name: done in $((SECONDS - t0)) s"
}

cmake_cross() { # source build extra-args...
  local src=$1 build=$2; shift 2
  cmake -S "$src" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DPLUMLEAF_WIN_PREFIX="$PREFIX" -DPLUMLEAF_MINGW_STATIC=OFF \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@"
  cmake --build "$build" -j "$JOBS"
  cmake --install "$build" >/dev/null
}

qt_module() { # dir extra-args...
  local dir=$1; shift
  cmake_cross "$SRC/$dir" "$WORK/$dir" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$HOST_QT_CMAKE" \
    -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_GENERATE_SBOM=OFF "$@"
}

# Debian's qtbase source leaves out the Wintab headers (src/3rdparty/wintab: their licence
# forbids changes) that the Windows platform plugin includes. Wine's LGPL ones, from Debian's
# libwine-dev, stand in; they take two naming macros and API from Wine's own headers.
provide_wintab() {
  local dir=$SRC/qtbase/src/3rdparty/wintab tmp
  [ -f "$dir/wintab.h" ] && return 0
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get download -qq libwine-dev >/dev/null && dpkg-deb -x libwine-dev_*.deb x)
  mkdir -p "$dir"
  cp "$tmp/x/usr/include/wine/wine/windows/wintab.h" "$dir/wine-wintab.h"
  cp "$tmp/x/usr/include/wine/wine/windows/pktdef.h" "$dir/pktdef.h"
  rm -rf "$tmp"
  cat > "$dir/wintab.h" <<'EOF_H'
/* Wine's Wintab header, with the naming macros it takes from Wine's own windef.h. */
#ifndef WINELIB_NAME_AW
# ifdef UNICODE
#  define WINELIB_NAME_AW(func) func##W
# else
#  define WINELIB_NAME_AW(func) func##A
# endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
# define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#ifndef API
# define API WINAPI
#endif
#include "wine-wintab.h"
EOF_H
}

# Two branches of Qt 6.4.2's Windows plugin ignore features this recipe turns off: without
# OpenGL it still takes the dynamic-GL branch (that feature stays on), and without Direct2D it
# still names the DirectWrite font database, which QtGui then does not build.
mend_windows_plugin() {
  local dir=$SRC/qtbase/src/plugins/platforms/windows
  sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' "$dir/qwindowswindow.cpp"
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' "$dir/qwindowsintegration.cpp"
}

build_qtbase() {
  fetch qt6-base 6.4.2+dfsg-10 qtbase
  provide_wintab
  mend_windows_plugin
  qt_module qtbase "${QTBASE_ARGS[@]}"
}

build_qtimageformats() {
  fetch qt6-imageformats 6.4.2-1 qtimageformats
  qt_module qtimageformats "${IMAGEFORMATS_ARGS[@]}"
}

# Qt Multimedia bakes its video shaders at build time: it needs the ShaderTools module (the
# baking itself runs the host's qsb).
build_qtshadertools() {
  fetch qt6-shadertools 6.4.2-1 qtshadertools
  qt_module qtshadertools
}

build_qtmultimedia() {
  fetch qt6-multimedia 6.4.2-5 qtmultimedia
  # The Windows backend (Media Foundation) names SDK headers and libraries with capitals that
  # mingw-w64's lower-case files only match on case-blind file systems: forwarding headers bridge
  # the headers, and the libraries its CMake module looks for are named to it directly.
  local shims=$WORK/header-case-shims h lib=/usr/$TRIPLE/lib
  mkdir -p "$shims"
  for h in Dbt Functiondiscoverykeys_devpkey InitGuid Mferror Mfidl Mfreadwrite Wmcodecdsp; do
    echo "#include <${h,,}.h>" > "$shims/$h.h"
  done
  # One of its own headers names a Qt header the same way.
  sed -i 's/^#include "QUrl.h"$/#include <QtCore\/qurl.h>/' \
    "$SRC/qtmultimedia/src/plugins/multimedia/windows/player/mfplayercontrol_p.h"
  qt_module qtmultimedia "${MULTIMEDIA_ARGS[@]}" -DCMAKE_CXX_FLAGS="-I$shims" \
    -DWMF_MF_LIBRARY=$lib/libmf.a -DWMF_MFUUID_LIBRARY=$lib/libmfuuid.a \
    -DWMF_MFPLAT_LIBRARY=$lib/libmfplat.a -DWMF_MFCORE_LIBRARY=$lib/libmfcore.a \
    -DWMF_PROPSYS_LIBRARY=$lib/libpropsys.a
  # Without Media Foundation, Qt Multimedia for Windows builds no backend at all.
  grep -q '^#define QT_FEATURE_wmf 1' "$WORK/qtmultimedia/src/multimedia/qtmultimedia-config_p.h" || {
    echo "Qt Multimedia was configured without Windows Media Foundation" >&2; return 1; }
}

build_zlib() {
  # 1.2.13.dfsg-1: the files of Debian 12's security update are not on this archive snapshot; it
  # mends minizip only, which is not built here.
  fetch zlib 1:1.2.13.dfsg-1 zlib
  local src=$SRC/zlib build=$WORK/zlib objs=() c o
  mkdir -p "$build" "$PREFIX/include" "$PREFIX/lib"
  for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
           inftrees trees uncompr zutil; do
    o=$build/$c.o
    "$TRIPLE-gcc-posix" -O2 -c "$src/$c.c" -o "$o"
    objs+=("$o")
  done
  rm -f "$PREFIX/lib/libz.a"
  "$TRIPLE-ar" rcs "$PREFIX/lib/libz.a" "${objs[@]}"
  cp "$src/zlib.h" "$src/zconf.h" "$PREFIX/include/"
}

build_sqlite() {
  fetch sqlite3 3.40.1-2+deb12u2 sqlite3
  local build=$WORK/sqlite3
  mkdir -p "$build" "$PREFIX/bin" "$PREFIX/include" "$PREFIX/lib"
  # The amalgamation is generated on the host (needs tclsh), then compiled for Windows.
  (cd "$build" && "$SRC/sqlite3/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
  "$TRIPLE-gcc-posix" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_JSON1 \
    -DSQLITE_API='__declspec(dllexport)' -shared "$build/sqlite3.c" \
    -o "$PREFIX/bin/sqlite3.dll" -Wl,--out-implib,"$PREFIX/lib/libsqlite3.dll.a"
  cp "$build/sqlite3.h" "$build/sqlite3ext.h" "$PREFIX/include/"
}

# libdeflate (static): the PDF export's deflate, faster than zlib's.
build_libdeflate() {
  fetch libdeflate 1.14-1 libdeflate
  local src=$SRC/libdeflate build=$WORK/libdeflate objs=() c o
  mkdir -p "$build" "$PREFIX/include" "$PREFIX/lib"
  for c in "$src"/lib/*.c "$src"/lib/x86/*.c; do
    o=$build/$(basename "$c" .c).o
    "$TRIPLE-gcc-posix" -O2 -I"$src" -c "$c" -o "$o"
    objs+=("$o")
  done
  rm -f "$PREFIX/lib/libdeflate.a"
  "$TRIPLE-ar" rcs "$PREFIX/lib/libdeflate.a" "${objs[@]}"
  cp "$src/libdeflate.h" "$PREFIX/include/"
}

# Hunspell as a static library, from Debian's source package; and the dictionaries of this
# machine's hunspell-en-us and hunspell-en-gb packages, which deploy.py puts beside the program.
build_hunspell() {
  fetch hunspell 1.7.1-1 hunspell
  local src=$SRC/hunspell/src/hunspell build=$WORK/hunspell objs=() c o file lang
  mkdir -p "$build" "$PREFIX/include/hunspell" "$PREFIX/lib" "$PREFIX/share/hunspell"
  # Dictionary files are opened by their wide (UTF-16) path on Windows, which Hunspell does for
  # MSVC only; mingw-w64's libstdc++ opens wide paths as well. So a program folder whose name is
  # outside the ANSI code page still finds its dictionaries.
  sed 's/^#if defined(_WIN32) && defined(_MSC_VER)$/#if defined(_WIN32)/' "$src/csutil.cxx" > "$build/csutil.cxx"
  grep -q '^#if defined(_WIN32)$' "$build/csutil.cxx" || { echo "csutil.cxx: the wide-path switch was not found" >&2; return 1; }
  for c in affentry affixmgr csutil filemgr hashmgr hunspell hunzip phonet replist suggestmgr; do
    file=$src/$c.cxx
    [ "$c" = csutil ] && file=$build/csutil.cxx
    o=$build/$c.o
    "$TRIPLE-g++-posix" -O2 -DHUNSPELL_STATIC -DBUILDING_LIBHUNSPELL -I"$src" -c "$file" -o "$o"
    objs+=("$o")
  done
  rm -f "$PREFIX/lib/libhunspell-1.7.a"
  "$TRIPLE-ar" rcs "$PREFIX/lib/libhunspell-1.7.a" "${objs[@]}"
  cp "$src/hunspell.hxx" "$src/hunspell.h" "$src/hunvisapi.h" "$src/w_char.hxx" "$src/atypes.hxx" "$PREFIX/include/hunspell/"
  for lang in en_US en_GB; do
    for file in /usr/share/hunspell/$lang.aff /usr/share/hunspell/$lang.dic; do
      [ -f "$file" ] || { echo "$file is missing: install hunspell-en-us and hunspell-en-gb" >&2; return 1; }
      cp -L "$file" "$PREFIX/share/hunspell/"
    done
  done
}

install_qcoro() {
  # Debian's qcoro source files are missing from this archive snapshot; the app uses only
  # QCoro's header-only parts (Task, QFuture and signal awaiters), so its headers suffice and
  # the linker proves it: any compiled QCoro symbol would be unresolved.
  local inc=/usr/include/qcoro6
  [ -d "$inc/qcoro" ] || { echo "qcoro-qt6-dev is not installed" >&2; return 1; }
  mkdir -p "$PREFIX/include" "$PREFIX/lib/cmake/QCoro6"
  cp -r "$inc" "$PREFIX/include/"
  cp "$HERE/QCoro6Config.cmake" "$HERE/QCoro6ConfigVersion.cmake" "$PREFIX/lib/cmake/QCoro6/"
}

install_nlohmann() {
  mkdir -p "$PREFIX/include" "$PREFIX/share/cmake"
  cp -r /usr/include/nlohmann "$PREFIX/include/"
  cp -r /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
}

# Everything runs from this function, read whole before it starts: the script may change on
# disk while a long build runs.
main() {
  ensure_deb_src
  mkdir -p "$PREFIX" "$WORK"
  export CCACHE_DISABLE=1
  local s
  for s in "${STEPS[@]}"; do step "${s%%:*}" "${s#*:}"; done
  log "prefix complete: $PREFIX"
  cat "$PREFIX/build-times.txt" 2>/dev/null || true

  if [ "${1:-}" = --pack ]; then
    mkdir -p "$2"
    tar -C "$CACHE" --zstd -cf "$2/$NAME.tar.zst" "$NAME"
    log "packed $2/$NAME.tar.zst ($(du -h "$2/$NAME.tar.zst" | cut -f1))"
  fi
  echo "$PREFIX"
}

# One step alone (a step added to the recipe, on a prefix built before it).
only() { # step
  declare -F "build_$1" >/dev/null || { echo "no step $1" >&2; return 2; }
  ensure_deb_src
  mkdir -p "$PREFIX" "$WORK"
  export CCACHE_DISABLE=1
  step "$1" "build_$1"
  echo "$PREFIX"
}

if [ "${1:-}" = --only ]; then only "${2:?step}"; else main "$@"; fi
exit
