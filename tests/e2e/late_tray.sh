#!/usr/bin/env bash
# Started at login before the desktop's panel: with no window manager the
# main window stays on the screen (nothing can minimise it). When icewm and
# its tray come, the eyes go into the tray and the window goes away, as if the
# tray had been there from the start; a second start brings the window up.
# When icewm dies and comes back, the icon comes back with its tray.
source "$(dirname "$0")/lib.sh"

start_xserver
start_with_watchlist $'2330\r\n'

# No window manager, no tray: the window is there and requests go out.
wait_for 15 has_main_window || fail "main window was not created"
win=$(main_window)
wait_for 10 viewable "$win" || fail "with no window manager the main window is not on the screen"
wait_for 10 grep -qF 'GET /www/kline/blue_likea.cgi?=2330 ' "$work/server.log" ||
  fail "no request went out before the tray came"
tray_icon && fail "a tray icon with no tray"

# The panel comes: within a few seconds the icon is docked and the window hidden.
start_wm
wait_for 5 tray_icon || { xwininfo -root -tree >"$work/tree.txt"; fail "no tray icon after the tray came"; }
wait_for 5 bash -c "! xwininfo -id $win | grep -q IsViewable" || fail "the window stayed up after the tray came"
# Hidden in the tray means no taskbar button either: the window is withdrawn,
# not iconified.
wait_for 5 withdrawn "$win" || fail "the window kept a taskbar button: $(xprop -id "$win" WM_STATE)"

timeout 10 "$bin/quotedesk" || fail "second copy failed"
wait_for 10 viewable "$win" || fail "a second start did not bring the window up"
xprop -id "$win" _NET_WM_STATE | grep -q HIDDEN && fail "the window came up minimised"

# From now on it behaves as if the tray had been there: minimising hides it.
xdotool windowminimize "$win"
wait_for 10 withdrawn "$win" || fail "minimising did not put the window into the tray"
tray_icon || fail "the icon went away on minimise"

# The panel crashes and comes back: the icon comes back, the window stays in
# the tray, and a second start still brings it up.
stop_wm
tray_icon && fail "an icon is docked with no tray"
viewable "$win" && fail "the window came up when the tray went"
start_wm
wait_for 10 tray_icon || fail "the icon did not come back with the tray"
sleep 1
viewable "$win" && fail "the window came up when the tray came back"
timeout 10 "$bin/quotedesk" || fail "second copy failed after the tray came back"
wait_for 10 viewable "$win" || fail "a second start did not bring the window up after the tray came back"

# The window open while the panel restarts: it stays open, the icon comes back.
stop_wm
# Meanwhile, with no window manager, a second start raises the window above
# one that covers it.
xlogo -geometry 700x400+50+100 &
logo_pid=$!
pids+=($logo_pid)
wait_for 10 bash -c "xdotool search --class '^xlogo$' >/dev/null 2>&1" || fail "xlogo did not start"
logo=$(xdotool search --class '^xlogo$' | head -1)
# is_top WINDOW: WINDOW is above the other of the two (xwininfo lists the
# root's children top first)
is_top() {
  local ids
  ids=$(printf '0x%x|0x%x' "$win" "$logo")
  [ "$(xwininfo -root -children | grep -oE '0x[0-9a-f]+' | grep -xE "$ids" | head -1)" = \
    "$(printf '0x%x' "$1")" ]
}
wait_for 5 is_top "$logo" || fail "xlogo did not come on top"
timeout 10 "$bin/quotedesk" || fail "second copy failed with no window manager"
wait_for 5 is_top "$win" || fail "a second start with no window manager did not raise the window"
viewable "$win" || fail "the window went away on a second start"
kill "$logo_pid"
start_wm
wait_for 10 tray_icon || fail "the icon did not come back while the window was open"
viewable "$win" || fail "the open window went away when the tray came back"
timeout 10 "$bin/quotedesk" || fail "second copy failed while the window was open"
viewable "$win" || fail "a second start hid the open window"
kill -0 $first || fail "the program ended"
echo "e2e late tray: ok"
