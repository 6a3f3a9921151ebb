# Shared steps of the end-to-end tests: a virtual desktop with icewm, the demo
# quote server on a free port, and a scratch working directory.
set -euo pipefail
bin=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "${KEEP_E2E:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# wait_for SECONDS COMMAND...: retries COMMAND every 0.1 s
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

start_desktop() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  export DISPLAY=":$n"
  Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for 10 xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"
  HOME="$work" icewm >"$work/icewm.log" 2>&1 &
  pids+=($!)
  # The tray is there once icewm owns the system tray selection.
  wait_for 15 tray_owned || fail "icewm brought no system tray"
}

tray_owned() {
  xdotool search --classname icewm >/dev/null 2>&1 &&
    python3 - <<'PY' 2>/dev/null
import subprocess, sys
out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
sys.exit(0 if "window id" in out else 1)
PY
}

start_server() {
  "$bin/quoteserver" --port 0 --seed 7 >"$work/server.out" 2>"$work/server.log" &
  pids+=($!)
  wait_for 10 grep -q 'listening on' "$work/server.out" || fail "quote server did not start"
  port=$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\).*/\1/p' "$work/server.out" | head -1)
  export QUOTEDESK_HOST="127.0.0.1:$port"
}

# viewable WINDOW: the X server maps the window and it can be seen
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# main_window: the id of the main window (class quotedesk, title 即時報價)
main_window() { xdotool search --all --classname '^quotedesk$' --name '即時報價' 2>/dev/null | head -1; }
