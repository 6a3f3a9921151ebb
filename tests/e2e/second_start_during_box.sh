#!/usr/bin/env bash
# A second start while the start-up error box (no rec.ini) is still open is
# not lost: the second copy ends at once, and once the box is closed the
# running copy's main window comes up.
source "$(dirname "$0")/lib.sh"

start_desktop
start_with_watchlist

wait_for 15 has_error_box || fail "no error box for the missing rec.ini"
id=$(error_box)

rc=0
timeout 10 "$bin/quotedesk" >"$work/second.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || fail "second copy exited with $rc while the box was open"
kill -0 $first 2>/dev/null || fail "the first copy ended"

xdotool windowactivate --sync "$id" key --clearmodifiers Return 2>/dev/null || xdotool key Return
wait_for 10 bash -c "! xwininfo -id $id 2>/dev/null | grep -q IsViewable" || fail "box did not close"
wait_for 10 has_main_window || fail "no main window"
win=$(main_window)
wait_for 10 viewable "$win" || fail "the second start was lost: the main window did not come up"
xprop -id "$win" WM_STATE | grep -q 'Normal' || fail "main window is not in the normal state"
echo "e2e second start during the box: ok"
