#!/usr/bin/env bash
# The Windows build under Wine, on a desktop with icewm, against the Linux
# demo quote server: quotedesk.exe starts into the tray (its icon docked in
# icewm's tray through Wine's explorer) and sends the first request; the
# first page appends its ticker text to the quote log in CP950 with CR LF,
# exactly what quoteprobe makes of the same page; a second start shows the
# main window with the ticker drawn, names above, prices below in the
# arrows' colours; the latest line slides in at the left edge in a popup and
# leaves again; "結束系統" ends the program and takes the icon away.
# Usage: wine_ticker.sh LINUX-BIN WINDOWS-BIN (quoteserver and quoteprobe in
# the first, quotedesk.exe in the second)
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/winelib.sh"
# The tests change into their scratch folder.
bin=$(readlink -f "$bin")
winbin=$(readlink -f "$2")

start_desktop
start_wine
# A fixed trade time and seed: a twin server started alike answers its first
# request with the very page the program got for its first.
start_server --seed 7 --time 13:30:00

cd "$work"
# Chinese names; the last stock's change has an arrow, which the quote log
# holds in CP950.
printf '0050 元大台灣50\r\n2330 台積電\r\n2317 鴻海\r\n2454 聯發科\r\n2412 中華電\r\n' |
  iconv -f UTF-8 -t CP950 >rec.ini
: >a.txt
QUOTEDESK_LOG=$(windows_path "$work/a.txt")
export QUOTEDESK_LOG
no_wine_tray_icon || fail "an icon is in the tray before the program started"
"$wine" "$winbin/quotedesk.exe" >"$work/first.log" 2>&1 &
first=$!
pids+=($first)

# Into the tray: the main window exists but is not shown, the icon is docked.
wait_for 30 has_main_window || fail "main window was not created"
win=$(main_window)
wait_for 20 wine_tray_icon || { xwininfo -root -tree >"$work/tree.txt"; fail "no tray icon (tree in $work/tree.txt)"; }
viewable "$win" && fail "main window is shown at start; it belongs in the tray"
echo "tray icon $(wine_tray_icons | head -1) docked"

expected='/www/kline/blue_likea.cgi?=0050&&=2330&&=2317&&=2454&&=2412'
wait_for 20 grep -qF "GET $expected " "$work/server.log" ||
  { cat "$work/server.log" >&2; fail "server did not see GET $expected"; }

# The first completed page appends the last column's lower text.
has_line() { [ "$(tr -cd '\n' <"$work/a.txt" | wc -c)" -ge 1 ]; }
wait_for 20 has_line || { cat "$work/first.log" >&2; fail "the quote log got no line"; }
probe_twin_ticker 5 --seed 7 --time 13:30:00 "$expected"
check_log_line CP950
first_line=$(head -1 "$work/a.txt" | tr -d '\r')
case $first_line in
  *$'\xa1\xb6'* | *$'\xa1\xbf'*) ;;
  *) fail "the quote log line '$first_line' holds no arrow in CP950 (A1 B6 or A1 BF)" ;;
esac
echo "quote log: $(iconv -f CP950 -t UTF-8 <<<"$first_line")"

# A second start ends with exit code 0 and brings the main window up.
rc=0
timeout 30 "$wine" "$winbin/quotedesk.exe" >"$work/second.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || fail "second copy exited with $rc"
kill -0 $first 2>/dev/null || fail "the first copy ended"
wait_for 15 viewable "$win" || fail "main window was not shown by the second start"
[ "$(windows_named '即時報價' | wc -l)" -eq 1 ] || fail "a second copy opened a main window of its own"
sleep 1
import -window "$win" "$work/window.png" 2>/dev/null || fail "no screenshot of the window"
[ -z "${E2E_TICKER_SHOT:-}" ] || cp "$work/window.png" "$E2E_TICKER_SHOT"
geom=$(xwininfo -id "$win")
w=$(sed -n 's/^ *Width: //p' <<<"$geom")
h=$(sed -n 's/^ *Height: //p' <<<"$geom")
[ "$w" = 637 ] && [ "$h" = 330 ] || fail "client area is ${w}x${h}, not 637x330"

check_ticker_drawn 5
echo "ticker drawn: $(for i in 0 1 2 3 4; do printf '%s ' "$(ticker_field "l$i" 3)"; done)"

# The popup slides in from the left edge of the work area, rests there,
# centred between 0 and the work area's bottom, placed outside the window
# manager, then slides out and closes by itself.
popup() {
  local id
  for id in $(windows_named '消息顯示窗體'); do viewable "$id" && { echo "$id"; return 0; }; done
  return 0
}
has_popup() { [ -n "$(popup)" ]; }
xfield() { sed -n "s/^ *$1: *//p" <<<"$2"; }
# popup_x: its left edge while it is shown, nothing once it is gone
popup_x() {
  local i
  i=$(xwininfo -id "$id" 2>/dev/null) || return 0
  grep -q 'IsViewable' <<<"$i" && xfield 'Absolute upper-left X' "$i"
  return 0
}
# follow_popup UNTIL SECONDS: polls its left edge until it equals the work
# area's (UNTIL=rest) or it is gone (UNTIL=gone); says "left" when it was seen
# left of the edge on the way
follow_popup() {
  local end=$((SECONDS + $2)) x seen=""
  while [ $SECONDS -lt $end ]; do
    x=$(popup_x)
    if [ "$1" = rest ] && [ "$x" = "$wa_x" ]; then echo "rest $seen"; return 0; fi
    if [ "$1" = gone ] && [ -z "$x" ]; then echo "gone $seen"; return 0; fi
    [ -n "$x" ] && [ "$x" -lt "$wa_x" ] && seen=left
    sleep 0.02
  done
  echo "timeout $seen"
}
read -r wa_x wa_y wa_w wa_h < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | cut -d' ' -f1-4)
wait_for 15 has_popup || fail "no popup within 15 s"
id=$(popup)
way=$(follow_popup rest 3)
[ "${way% *}" = rest ] || fail "the popup did not come to rest at x=$wa_x"
[ "${way#* }" = left ] || fail "the popup did not slide in from the left edge"
info=$(xwininfo -id "$id")
ph=$(xfield Height "$info")
y=$(xfield 'Absolute upper-left Y' "$info")
[ "$y" -eq $(((wa_y + wa_h - ph) / 2)) ] || fail "the popup rests at y=$y, not $(((wa_y + wa_h - ph) / 2))"
grep -q 'Override Redirect State: yes' <<<"$info" || fail "the popup is managed by the window manager"
echo "popup at rest: $(xfield Width "$info")x$ph+$wa_x+$y (work area ${wa_w}x$wa_h+$wa_x+$wa_y)"
[ -z "${E2E_POPUP_SHOT:-}" ] || import -window root "$E2E_POPUP_SHOT" 2>/dev/null || true
way=$(follow_popup gone 4)
[ "${way% *}" = gone ] || fail "the popup did not close by itself"
[ "${way#* }" = left ] || fail "the popup did not slide out to the left"

# The menu's second item, "結束系統", ends the program; its icon goes with it.
# Under Wine the window that a second start shows does not get the keyboard
# focus, so the item is clicked: the middle one of the menu's three.
xdotool mousemove --window "$win" 300 150 click 3
menu() {
  local id
  for id in $(windows_named quotedesk); do viewable "$id" && { echo "$id"; return 0; }; done
  return 0
}
has_menu() { [ -n "$(menu)" ]; }
wait_for 5 has_menu || fail "no menu on a right click"
menu_id=$(menu)
info=$(xwininfo -id "$menu_id")
xdotool mousemove --window "$menu_id" $(($(xfield Width "$info") / 2)) $(($(xfield Height "$info") / 2))
sleep 0.3
xdotool click 1
wait_for 15 bash -c "! kill -0 $first 2>/dev/null" || fail "結束系統 did not end the program"
rc=0
wait $first || rc=$?
[ $rc -eq 0 ] || fail "the program ended with $rc"
wait_for 10 no_wine_tray_icon || fail "the tray icon stayed after the program ended"
echo "e2e Windows build under Wine, tray, ticker, log and popup: ok"
