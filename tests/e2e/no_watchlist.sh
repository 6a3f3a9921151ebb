#!/usr/bin/env bash
# Without a watchlist file the ticker reports the missing file in one box and
# goes to a taskbar button instead of the tray.
source "$(dirname "$0")/lib.sh"

start_desktop
start_with_watchlist

wait_for 15 has_error_box || fail "no error box for the missing rec.ini"
sleep 1
boxes=$(error_boxes | wc -l)
[ "$boxes" -eq 1 ] || fail "$boxes error boxes"
id=$(error_box)
# Creation stopped at the failed load: no first request went out.
grep -q 'GET ' "$work/server.log" && fail "a request went out although creation failed"

# Close the box; the program goes on, minimised to a taskbar button.
xdotool windowactivate --sync "$id" key --clearmodifiers Return 2>/dev/null || xdotool key Return
wait_for 10 bash -c "! xwininfo -id $id 2>/dev/null | grep -q IsViewable" || fail "box did not close"
wait_for 10 has_main_window || fail "no main window"
win=$(main_window)
wait_for 10 bash -c "xprop -id $win WM_STATE | grep -q 'Iconic'" ||
  fail "main window is not minimised to the taskbar"
kill -0 $first || fail "program ended"
tray_icon && fail "a tray icon although the tray was never set up"

# The refresh timer still requests every 15 seconds, with an empty code list.
wait_for 25 grep -qF 'GET /www/kline/blue_likea.cgi?= ' "$work/server.log" ||
  { cat "$work/server.log" >&2; fail "no request with an empty code list"; }
echo "e2e no watchlist: ok"
