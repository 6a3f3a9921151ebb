#!/usr/bin/env bash
# Starts the ticker on a desktop with a tray: it goes into the tray with no
# window shown and requests the quote page of its watchlist; a second start
# ends at once with exit code 0 and brings the main window up, in the normal
# state at its place.
source "$(dirname "$0")/lib.sh"

start_desktop
start_server

cd "$work"
printf '2330 台積電\r\n2317\r\n' | iconv -f UTF-8 -t BIG5 > rec.ini
start_quotedesk

# The main window exists (a second copy must find it) but is not shown.
wait_for 15 has_main_window || fail "main window was not created"
win=$(main_window)
sleep 1
viewable "$win" && fail "main window is shown at start; it belongs in the tray"

# The tray holds our icon: a window of ours docked into icewm's tray.
wait_for 10 tray_icon || { xwininfo -root -tree >"$work/tree.txt"; fail "no tray icon (tree in $work/tree.txt)"; }

# The first request went out at start, with the exact path.
expected='/www/kline/blue_likea.cgi?=2330&&=2317'
wait_for 10 grep -qF "GET $expected " "$work/server.log" ||
  { cat "$work/server.log" >&2; fail "server did not see GET $expected"; }

# A second copy ends with exit code 0 and brings up the first one's window.
rc=0
timeout 10 "$bin/quotedesk" >"$work/second.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || fail "second copy exited with $rc"
kill -0 $first 2>/dev/null || fail "the first copy ended"
wait_for 10 viewable "$win" || fail "main window was not shown by the second start"
count=$(windows_named '即時報價' | wc -l)
[ "$count" -eq 1 ] || fail "$count main windows; a second copy must not open its own"

# Normal state, at its place, with the fixed client size.
geom=$(xwininfo -id "$win")
w=$(sed -n 's/^ *Width: //p' <<<"$geom"); h=$(sed -n 's/^ *Height: //p' <<<"$geom")
[ "$w" = 637 ] && [ "$h" = 330 ] || fail "client area is ${w}x${h}, not 637x330"
xprop -id "$win" _NET_WM_STATE | grep -q HIDDEN && fail "main window is still minimised"
# The frame stands at the layout's position: the window's place on the
# screen less the frame's left and top extents.
ax=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$geom")
ay=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$geom")
read -r fl _ ft _ < <(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
[ $((ax - fl)) -eq 89 ] && [ $((ay - ft)) -eq 149 ] ||
  fail "window frame at $((ax - fl)),$((ay - ft)), not 89,149"
tray_icon || fail "the tray icon went away when the window came up"

if [ -n "${E2E_SCREENSHOT:-}" ]; then
  sleep 1
  import -window root "$E2E_SCREENSHOT" 2>/dev/null || true
fi

# Minimising puts it back into the tray: not viewable, the process keeps running.
xdotool windowminimize "$win"
wait_for 10 bash -c "! xwininfo -id $win | grep -q IsViewable" || fail "minimising did not hide the window"
kill -0 $first 2>/dev/null || fail "the first copy ended on minimise"

# And a second start brings it up again.
timeout 10 "$bin/quotedesk" || fail "second copy failed after minimise"
wait_for 10 viewable "$win" || fail "main window was not shown again"

# Started again while the window is open: the window comes to the front.
xlogo -geometry 300x300+100+100 &
pids+=($!)
other_window() { xdotool search --class '^xlogo$' >/dev/null 2>&1; }
wait_for 10 other_window || fail "xlogo did not start"
xdotool windowactivate --sync "$(xdotool search --class '^xlogo$' | head -1)"
[ "$(xdotool getactivewindow)" != "$win" ] || fail "could not move the focus away"
timeout 10 "$bin/quotedesk" || fail "second copy failed while the window was open"
wait_for 5 bash -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = $win ]" ||
  fail "the open window did not come to the front"

# The menu's second item, "結束系統", ends the program.
xdotool mousemove --window "$win" 300 150 click 3
sleep 0.5
xdotool key Down Down Return
wait_for 10 bash -c "! kill -0 $first 2>/dev/null" || fail "結束系統 did not end the program"
rc=0; wait $first || rc=$?
[ $rc -eq 0 ] || fail "the program ended with $rc"
echo "e2e tray and second start: ok"
