#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in their own build folder and runs them.
#   fuzz/run.sh short [build-dir]              every target for FUZZ_SECONDS (default 25) each
#   fuzz/run.sh long  [build-dir] [seconds]    every target in turn for that long (default 1800)
#                                              each, niced; logs in the build dir, and the executions
#                                              of every target and in all at the end
# New inputs found go to <build-dir>/corpus/<target>; the seeds in fuzz/corpus stay as they are.
# A crash leaves crash-* / leak-* / timeout-* files in <build-dir>/findings and fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
mode=${1:-short}
build=${2:-$root/build-fuzz}
seconds=${3:-1800}

cxx=$(command -v clang++ || command -v clang++-14)
cc=$(command -v clang || command -v clang-14)
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLUMLEAF_FUZZ=ON \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" "${launcher[@]}" >/dev/null

targets=()
for src in "$here"/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
nice cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/findings"
# The store syncs every write; on a memory file system that costs nothing and the run goes faster.
scratch=$(mktemp -d -p "$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

dict_for() { # the dictionary named like the target, or the longest one its name starts with
  local t=$1 best="" d n
  for d in "$here"/dict/*.dict; do
    [ -e "$d" ] || continue
    n=$(basename "$d" .dict)
    if [[ $t == "$n"* ]] && [ ${#n} -gt ${#best} ]; then best=$n; fi
  done
  [ -n "$best" ] && echo "-dict=$here/dict/$best.dict"
  return 0
}

status=0
all=0
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  mkdir -p "$corpus"
  seeds=()
  [ -d "$here/corpus/$t" ] && seeds=("$here/corpus/$t")
  args=(-timeout=30 -rss_limit_mb=2560 -max_len=65536 -print_final_stats=1
        -artifact_prefix="$build/findings/$t-" $(dict_for "$t"))
  if [ "$mode" = long ]; then
    args+=(-max_total_time="$seconds")
    log=$build/$t.long.log
  else
    args+=(-max_total_time="${FUZZ_SECONDS:-25}")
    log=$build/$t.short.log
  fi
  echo "== $t (${mode})"
  if ! nice "$build/fuzz/$t" "${args[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    status=1
    echo "$t FAILED; see $log and $build/findings"
    tail -40 "$log"
  fi
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | tail -1 | awk '{print $2}')
  echo "$t: ${runs:-0} executions"
  all=$(( all + ${runs:-0} ))
done
echo "executions in all: $all"
ls "$build/findings" | grep -q . && { echo "findings:"; ls "$build/findings"; } || echo "findings: none"
exit $status
