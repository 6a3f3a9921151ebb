#!/usr/bin/env bash
# A desktop whose only tray is a StatusNotifierItem host on the session bus
# (Plasma, GNOME with its AppIndicator extension): no XEmbed tray, a watcher
# that has a host. The program registers its icon with the watcher, keeps no
# taskbar button, and follows the host as it goes and comes back, and the
# watcher as it is restarted; started before the host, it goes into the host
# when that comes.
if [ -z "${QD_OWN_SESSION_BUS:-}" ]; then
  command -v dbus-run-session >/dev/null ||
    { echo "FAIL: no dbus-run-session (package dbus-daemon)" >&2; exit 1; }
  QD_OWN_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
double="$(cd "$(dirname "$0")" && pwd)/sni_watcher.py"

# start_watcher [--no-host]: the watcher double, logging to $work/watcher.log
start_watcher() {
  : >"$work/watcher.log"
  /usr/bin/python3 "$double" serve "$work/watcher.log" "$@" 2>>"$work/watcher.err" &
  watcher_pid=$!
  pids+=($watcher_pid)
  wait_for 10 grep -qx ready "$work/watcher.log" ||
    fail "the watcher double did not start: $(cat "$work/watcher.err")"
}

registered_item() { sed -n 's/^item //p' "$work/watcher.log" | tail -1; }
has_item() { [ -n "$(registered_item)" ]; }
second_start() { timeout 10 "$bin/quotedesk" || fail "second copy failed"; }
# normal WINDOW: shown, and the window manager has taken it as shown: a
# minimise sent before that can be lost between the two
normal() { viewable "$1" && xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; }

start_xserver
start_wm_without_tray
start_watcher
start_with_watchlist $'2330\r\n'
wait_for 15 has_main_window || fail "main window was not created"
win=$(main_window)

wait_for 10 has_item || fail "no item registered with the watcher: $(cat "$work/first.log")"
item=$(registered_item)
icon=$(/usr/bin/python3 "$double" icon "$item") || fail "the item $item does not answer"
[ "$icon" = "Active 16x16" ] || fail "the item shows '$icon', not the active 16x16 eyes"
sleep 1
withdrawn "$win" || fail "the window keeps a taskbar button beside the item: $(xprop -id "$win" WM_STATE)"
tray_icon && fail "an XEmbed icon with no XEmbed tray"

second_start
wait_for 10 normal "$win" || fail "a second start did not bring the window up"
xdotool windowminimize "$win"
wait_for 10 withdrawn "$win" || fail "minimising did not put the window into the tray"

# The host goes: minimising leaves a taskbar button, the only way back.
/usr/bin/python3 "$double" host off || fail "could not switch the host off"
sleep 1
second_start
wait_for 10 normal "$win" || fail "a second start did not bring the window up without a host"
xdotool windowminimize "$win"
wait_for 10 iconic "$win" || fail "with no host the minimised window is no taskbar button"
sleep 1
iconic "$win" || fail "with no host the window did not stay a taskbar button"

# The host comes back: the minimised window goes into it.
/usr/bin/python3 "$double" host on || fail "could not switch the host on"
wait_for 10 withdrawn "$win" || fail "the window did not go into the tray when the host came back"

# The watcher is restarted (the panel crashed): the new one gets the item too.
kill "$watcher_pid"
wait "$watcher_pid" 2>/dev/null || true
second_start
wait_for 10 normal "$win" || fail "a second start did not bring the window up without a watcher"
xdotool windowminimize "$win"
wait_for 10 iconic "$win" || fail "with no watcher the minimised window is no taskbar button"
start_watcher
wait_for 10 has_item || fail "the item was not registered again with the new watcher"
wait_for 10 withdrawn "$win" || fail "the window did not go into the tray of the new watcher"
icon=$(/usr/bin/python3 "$double" icon "$(registered_item)") || fail "the item does not answer"
[ "$icon" = "Active 16x16" ] || fail "the item shows '$icon' after the restart"
kill -0 "$first" 2>/dev/null || fail "the program ended"

# Started before the desktop's host (at login): a taskbar button until the
# host registers, then the item and no taskbar button.
kill "$first" "$watcher_pid"
wait "$first" "$watcher_pid" 2>/dev/null || true
start_watcher --no-host
start_quotedesk
wait_for 15 has_main_window || fail "main window was not created the second time"
win=$(main_window)
wait_for 10 iconic "$win" || fail "with no host yet the window is no taskbar button"
/usr/bin/python3 "$double" host on || fail "could not switch the host on"
wait_for 10 has_item || fail "no item registered once the host came"
wait_for 10 withdrawn "$win" || fail "the window did not go into the tray when the host came"
icon=$(/usr/bin/python3 "$double" icon "$(registered_item)") || fail "the late item does not answer"
[ "$icon" = "Active 16x16" ] || fail "the late item shows '$icon'"
echo "e2e StatusNotifierItem host only: ok"
