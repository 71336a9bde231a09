#!/usr/bin/env bash
# One entry point for a Debian 12 machine:
#   ./dev.sh run    install what is missing, build, start Plumleaf
#   ./dev.sh test   install what is missing, build with ASan+UBSan, run every test
#   ./dev.sh setup  only install (Debian packages and npm packages)
#   ./dev.sh windows  Qt for Windows (built once, hours), then the Windows installer and portable
#                     zip in build-windows/
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

setup() {
  local wanted missing=()
  wanted=$(grep -v '^\s*#' packaging/debian-packages.txt | xargs)
  for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
}

configure_build() { # dir target (empty: all) extra cmake args...
  local dir=$1 target=$2; shift 2
  local launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS" ${target:+--target "$target"}
}

case "${1:-}" in
  setup) setup ;;
  run)
    setup
    configure_build build plumleaf -DCMAKE_BUILD_TYPE=RelWithDebInfo   # the app and what it needs, no tests
    shift
    exec build/host/plumleaf "$@"
    ;;
  test)
    setup
    configure_build build-asan "" -DCMAKE_BUILD_TYPE=Debug -DPLUMLEAF_SANITIZE=ON
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    cd build-asan
    status=0
    ctest --output-on-failure -j "$JOBS" --timeout 900 || status=$?
    # A skipped test says why in a line of its own ("SKIPPED: ..."); CTest keeps it in its log.
    grep -h '^SKIPPED: ' Testing/Temporary/LastTest.log 2>/dev/null | sort -u || true
    exit "$status"
    ;;
  windows)
    setup
    nice -n 19 packaging/windows/build-qt.sh
    bash packaging/windows/make-release.sh build-windows
    ;;
  *) echo "usage: $0 run|test|setup|windows" >&2; exit 2 ;;
esac
