#!/usr/bin/env bash
# The quote log's latest line slides in from the left edge of the work area in
# a popup: within five seconds of a new line, without taking the focus from
# the window that has it, with no taskbar entry, and it closes by itself. A
# click sends the next one away at once. Positions and focus are read from the
# X server.
source "$(dirname "$0")/lib.sh"

start_desktop
start_server
cd "$work"
printf '2330\r\n' > rec.ini
printf '611.50\xa1\xbf0.50\r\n' > a.txt
export QUOTEDESK_LOG="$work/a.txt"

# Another window has the focus.
xlogo -geometry 200x200+600+200 &
pids+=($!)
wait_for 10 xdotool search --class '^xlogo$' >/dev/null 2>&1 || fail "xlogo did not start"
other=$(xdotool search --class '^xlogo$' | head -1)
xdotool windowactivate --sync "$other" 2>/dev/null || true
wait_for 5 bash -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = $other ]" || fail "xlogo has no focus"
focus_before=$(xdotool getwindowfocus)

"$bin/quotedesk" >"$work/quotedesk.log" 2>&1 &
app=$!
pids+=($app)
wait_for 15 has_main_window || fail "the program did not start"

popup() {
  local id
  for id in $(windows_named '消息顯示窗體'); do viewable "$id" && { echo "$id"; return 0; }; done
  return 0
}
has_popup() { [ -n "$(popup)" ]; }
no_popup() { ! has_popup; }
# wait_ms MILLISECONDS COMMAND...: retries COMMAND every 20 ms
wait_ms() {
  local limit=$1; shift
  local now=${EPOCHREALTIME/./}
  local end=$((now / 1000 + limit))
  until "$@"; do
    now=${EPOCHREALTIME/./}
    [ $((now / 1000)) -lt $end ] || return 1
    sleep 0.02
  done
}
gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }
field() { sed -n "s/^ *$1: *//p" <<<"$2"; }

# The work area, as the window manager publishes it.
read -r wa_x wa_y wa_w wa_h < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | cut -d' ' -f1-4)
wa_bottom=$((wa_y + wa_h))

# The first popup shows the line already there; once it has gone, a new line
# is written in the middle of the relay's cycle.
wait_for 15 has_popup || fail "no popup within 15 s of the start"
wait_for 10 no_popup || fail "a popup stayed for ten seconds"
printf '612.00\xa1\xb63.00\r\n' >> a.txt
start=${EPOCHREALTIME/./}
wait_ms 5000 has_popup || fail "no popup within five seconds of the new line"
id=$(popup)
now=${EPOCHREALTIME/./}
echo "popup $id $(((now - start) / 1000)) ms after the new line"

# It is placed by itself, outside the window manager, so it has no taskbar
# entry and no frame of the window manager's.
info=$(xwininfo -id "$id")
grep -q 'Override Redirect State: yes' <<<"$info" || fail "the popup is managed by the window manager"
xprop -root _NET_CLIENT_LIST | grep -qi "$(printf '0x%x' "$id")" && fail "the popup is in the taskbar's list"
w=$(field Width "$info"); h=$(field Height "$info")

# It comes to rest at the left edge, centred between 0 and the work area's bottom.
at_rest() {
  local i; i=$(xwininfo -id "$id" 2>/dev/null) || return 1
  [ "$(field 'Absolute upper-left X' "$i")" = "$wa_x" ]
}
wait_for 3 at_rest || fail "the popup did not come to rest at x=$wa_x"
info=$(xwininfo -id "$id")
y=$(field 'Absolute upper-left Y' "$info")
[ "$y" -eq $(((wa_bottom - h) / 2)) ] || fail "the popup rests at y=$y, not $(((wa_bottom - h) / 2))"
echo "popup at rest: ${w}x${h}+${wa_x}+${y}"
if [ -n "${E2E_SCREENSHOT:-}" ]; then import -window root "$E2E_SCREENSHOT" 2>/dev/null || true; fi

# The focus never moved.
[ "$(xdotool getwindowfocus)" = "$focus_before" ] || fail "the popup took the keyboard focus"
[ "$(xdotool getactivewindow)" = "$other" ] || fail "the popup became the active window"

# It closes by itself: a second at rest, half a second out.
wait_for 4 gone "$id" || fail "the popup did not close by itself"

# The next one: a click while it rests sends it out at once.
wait_for 6 has_popup || fail "no second popup"
id=$(popup)
wait_for 3 at_rest || fail "the second popup did not come to rest"
xdotool mousemove $((wa_x + w / 2)) $((y + h / 2)) click 1
leaving() {
  local i; i=$(xwininfo -id "$id" 2>/dev/null) || return 0
  [ "$(field 'Absolute upper-left X' "$i")" -lt "$wa_x" ] 2>/dev/null
}
wait_ms 600 leaving || fail "a click did not send the popup away"
wait_for 2 gone "$id" || fail "the clicked popup did not close"
[ "$(xdotool getwindowfocus)" = "$focus_before" ] || fail "the click gave the popup the focus"
kill -0 $app || fail "the program ended"
echo "e2e popup: ok"
