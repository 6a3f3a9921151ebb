#!/usr/bin/env bash
# A window manager comes first and the tray later (a desktop whose panel
# starts after its window manager): until the tray is there the program is a
# taskbar button, which a second start opens and minimising returns to; when
# the tray comes, the minimised window goes into it.
source "$(dirname "$0")/lib.sh"

start_xserver
start_wm_without_tray
start_with_watchlist $'2330\r\n'
wait_for 15 has_main_window || fail "main window was not created"
win=$(main_window)
wait_for 10 iconic "$win" || fail "with no tray the window is not a taskbar button: $(xprop -id "$win" WM_STATE)"

timeout 10 "$bin/quotedesk" || fail "second copy failed"
wait_for 10 viewable "$win" || fail "a second start did not open the window from the taskbar"
xdotool windowminimize "$win"
wait_for 10 iconic "$win" || fail "minimising with no tray did not leave a taskbar button"
sleep 1
iconic "$win" || fail "the window did not stay a taskbar button"
timeout 10 "$bin/quotedesk" || fail "second copy failed"
wait_for 10 viewable "$win" || fail "a second start did not open the window again"
xdotool windowminimize "$win"
wait_for 10 iconic "$win" || fail "minimising did not work"

# Now the tray: icewm again, with its tray.
kill "$wm_pid"
wait "$wm_pid" 2>/dev/null || true
start_wm
wait_for 10 tray_icon || fail "no tray icon after the tray came"
wait_for 10 withdrawn "$win" || fail "the minimised window did not go into the tray: $(xprop -id "$win" WM_STATE)"
timeout 10 "$bin/quotedesk" || fail "second copy failed"
wait_for 10 viewable "$win" || fail "a second start did not bring the window up from the tray"
echo "e2e window manager before the tray: ok"
