#!/usr/bin/env bash
# A quote log that goes missing for a while opens one error box, and nobody
# clicks it away. The ticker goes on all the same: requests reach the server
# every 15 s, popups slide in every few seconds once the log is back, and
# the log grows again. Counted at the server's log and on the X server.
source "$(dirname "$0")/lib.sh"

start_desktop
start_with_watchlist $'2330\r\n2317\r\n'

requests() { grep -c 'GET /www/kline/blue_likea.cgi' "$work/server.log" || true; }
log_lines() { tr -cd '\n' < "$work/a.txt" | wc -c; }
has_line() { [ -f "$work/a.txt" ] && [ "$(log_lines)" -ge 1 ]; }
wait_for 15 has_line || { cat "$work/first.log" >&2; fail "the quote log got no line"; }

# The log goes missing for five seconds: the relay's next tick fails.
rm "$work/a.txt"
wait_for 5 has_error_box || fail "no error box for the missing log"
sleep 5
: > "$work/a.txt"

# popup_shown: a popup of ours can be seen now
popup_shown() {
  local id
  for id in $(windows_named '消息顯示窗體'); do
    viewable "$id" && return 0
  done
  return 1
}

# boxes_shown: how many error boxes there are; the window manager frames
# them, unlike the popup, which a moment before it has its title would pass
# for one
boxes_shown() {
  local id n=0
  for id in $(error_boxes); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: no' && n=$((n + 1))
  done
  echo "$n"
}

# For 32 s, two refresh cycles, the box stays open; every popup that comes
# and goes is counted, and the error boxes too.
requests_before=$(requests)
popups=0
most_boxes=0
was_shown=false
end=$((SECONDS + 32))
while [ $SECONDS -lt $end ]; do
  if popup_shown; then
    $was_shown || popups=$((popups + 1))
    was_shown=true
  else
    was_shown=false
  fi
  boxes=$(boxes_shown)
  [ "$boxes" -le "$most_boxes" ] || most_boxes=$boxes
  sleep 0.1
done
requests_after=$(requests)
lines=$(log_lines)
echo "box open 32 s: $((requests_after - requests_before)) requests, $popups popups," \
  "$lines log lines, at most $most_boxes error boxes"

has_error_box || fail "the error box went away by itself"
[ "$most_boxes" -eq 1 ] || fail "one missing log opened $most_boxes error boxes"
[ $((requests_after - requests_before)) -ge 2 ] ||
  fail "only $((requests_after - requests_before)) requests in 32 s while the box was open"
[ "$popups" -ge 4 ] || fail "only $popups popups in 32 s while the box was open"
[ "$lines" -ge 2 ] || fail "the quote log got only $lines lines in 32 s while the box was open"
[ -z "${E2E_BOX_SHOT:-}" ] || import -window root "$E2E_BOX_SHOT" 2>/dev/null || true
echo "e2e box keeps ticking: ok"
