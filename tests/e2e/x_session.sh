# Sourced by the end-to-end scripts: a private home folder and an X server of the run's own.

# private_home WORK: HOME and XDG_RUNTIME_DIR inside WORK, nothing of the caller's desktop.
private_home() {
  export HOME=$1/home XDG_RUNTIME_DIR=$1/run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DOCUMENTS_DIR QT_QPA_PLATFORM WAYLAND_DISPLAY
}

# start_x_server WORK: Xvfb on a free display number; sets XPID and exports DISPLAY only once the
# server answers a client (a freshly announced display can still refuse the first connection
# when other tests start servers at the same moment).
start_x_server() {
  local work=$1 n attempt
  for attempt in 1 2 3; do
    : > "$work/display"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    XPID=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    n=$(head -1 "$work/display")
    if [ -n "$n" ]; then
      for _ in $(seq 100); do
        if xdpyinfo -display ":$n" >/dev/null 2>&1; then export DISPLAY=":$n"; return 0; fi
        sleep 0.1
      done
    fi
    kill "$XPID" 2>/dev/null || true
    wait "$XPID" 2>/dev/null || true
    XPID=""
  done
  echo "no X server could be started"; cat "$work/xvfb.log"
  return 1
}
