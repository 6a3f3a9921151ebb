#!/usr/bin/env bash
# Without a display the program says so in one line and ends with status 1:
# no abort, no core dump. A second copy that finds a running first one still
# wakes it and ends with 0, display or not.
source "$(dirname "$0")/lib.sh"

cd "$work"
printf '2330\r\n' > rec.ini
: > a.txt
export QUOTEDESK_LOG="$work/a.txt" QUOTEDESK_HOST=127.0.0.1:9

# A core dump would land here, if the system writes them to the current folder.
ulimit -c unlimited 2>/dev/null || true

check_no_display() {  # NAME LINE-PATTERN, then the environment changes for env
  local name=$1 pattern=$2; shift 2
  local rc=0
  env "$@" "$bin/quotedesk" >"$work/out.txt" 2>"$work/err.txt" || rc=$?
  [ $rc -eq 1 ] || fail "$name: exit status $rc, not 1; stderr: $(cat "$work/err.txt")"
  [ ! -s "$work/out.txt" ] || fail "$name: wrote to standard output: $(cat "$work/out.txt")"
  [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "$name: not one line on stderr: $(cat "$work/err.txt")"
  grep -q "$pattern" "$work/err.txt" ||
    fail "$name: unexpected message: $(cat "$work/err.txt")"
  ls core* >/dev/null 2>&1 && fail "$name: left a core file"
  echo "$name: $(cat "$work/err.txt")"
}

display_line='^quotedesk: cannot open the display'
check_no_display "DISPLAY unset" "$display_line: DISPLAY is not set$" \
  -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
# A display that no server answers (display numbers above 60000 are not used).
check_no_display "no server on the display" "$display_line \":60999\"$" \
  -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:60999
check_no_display "X11 asked for by name, no server" "$display_line \":60999\"$" \
  -u WAYLAND_DISPLAY DISPLAY=:60999 QT_QPA_PLATFORM=xcb
# Not the display's fault: the line says what is wrong instead.
check_no_display "no such platform plugin" \
  '^quotedesk: cannot start the window system: Could not find the Qt platform plugin "nosuch"' \
  -u WAYLAND_DISPLAY DISPLAY=:60999 QT_QPA_PLATFORM=nosuch

# A running first copy: a second one without a display wakes it, ends with 0.
start_desktop
"$bin/quotedesk" >"$work/first.log" 2>&1 &
first=$!
pids+=($first)
wait_for 15 has_main_window || fail "main window was not created"
win=$(main_window)
wait_for 10 tray_icon || fail "no tray icon"
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$bin/quotedesk" 2>"$work/second.err" || rc=$?
[ $rc -eq 0 ] || fail "second copy without a display exited with $rc: $(cat "$work/second.err")"
wait_for 10 viewable "$win" || fail "the second copy did not bring the window up"
echo "e2e no display: ok"
