#!/usr/bin/env bash
# The watchlist editor as a user works it on a desktop: opened from the main
# window's menu, at its place every time it opens; Escape closes nothing; an
# entry typed in Chinese and added with Enter; Alt+F4 closes without saving
# but still requests; the confirm button saves and the next request carries
# the new entry; a minimised editor comes back with a second start.
# QT_FONT_DPI=120 runs it on a 120-dpi desktop, where the toolkit scales
# every window by 1.25: the editor's layout, made at 120 ppi, then has the
# size it was laid out at, and 0.8 of it on the 96-dpi desktop of the default.
source "$(dirname "$0")/lib.sh"

dpi=${QT_FONT_DPI:-96}
case $dpi in
  96) client=286x145 ;;
  120) client=358x181 ;;
  *) fail "no client size known for $dpi dpi" ;;
esac
# The dialog's place is in the toolkit's pixels, 96 to the inch; scaled by
# a fraction, the toolkit rounds the frame's edge one way or the other.
place_x=$(((279 * dpi + 48) / 96))
place_y=$(((78 * dpi + 48) / 96))
slack=$([ "$dpi" = 96 ] && echo 0 || echo 1)
near() { local d=$(($1 - $2)); [ "${d#-}" -le "$slack" ]; }

start_desktop
start_server

cd "$work"
printf '2330 台積電\r\n2317\r\n' | iconv -f UTF-8 -t BIG5 > rec.ini
cp rec.ini rec.before
start_quotedesk
wait_for 15 has_main_window || fail "main window was not created"
win=$(main_window)
timeout 10 "$bin/quotedesk" || fail "second copy failed"
wait_for 10 viewable "$win" || fail "main window was not shown by the second start"

# requests COUNT PATH: the server has seen PATH at least COUNT times
requests() { [ "$(grep -cF "GET $2 " "$work/server.log")" -ge "$1" ]; }

# Right click into the window, then the menu's first item, "設定自選股".
open_editor() {
  open_editor_from_menu
  dlg=$(editor)
  local geom ax ay fl ft w h
  geom=$(xwininfo -id "$dlg")
  w=$(sed -n 's/^ *Width: //p' <<<"$geom"); h=$(sed -n 's/^ *Height: //p' <<<"$geom")
  [ "${w}x${h}" = "$client" ] || fail "editor client area is ${w}x${h}, not $client"
  ax=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$geom")
  ay=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$geom")
  read -r fl _ ft _ < <(xprop -id "$dlg" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  near $((ax - fl)) "$place_x" && near $((ay - ft)) "$place_y" ||
    fail "opening $1: editor frame at $((ax - fl)),$((ay - ft)), not $place_x,$place_y"
}

# type_text TEXT: xdotool types a character that the keyboard map lacks by
# mapping it onto a spare key for the time of the key press; slowly, so the
# client has read each new map before the key comes.
type_text() { xdotool type --delay 150 "$1"; }

old='/www/kline/blue_likea.cgi?=2330&&=2317'
new='/www/kline/blue_likea.cgi?=2330&&=2317&&=2603'
wait_for 10 requests 1 "$old" || fail "no first request"

open_editor 1
xdotool key Escape
sleep 0.5
has_editor || fail "Escape closed the editor"

# Typed in Chinese into the edit box, added with Enter; Alt+F4 closes
# without saving, and the main window still reloads and requests.
before=$(grep -cF "GET $old " "$work/server.log")
# shellcheck disable=SC2046
xdotool mousemove --window "$dlg" $(editor_at 70 75) click 1
type_text '2603 長榮'
xdotool key Return
xdotool key alt+F4
wait_for 10 no_editor || fail "Alt+F4 did not close the editor"
cmp -s rec.ini rec.before || fail "closing without confirm changed rec.ini"
wait_for 10 requests $((before + 1)) "$old" || fail "closing the editor made no request"

# Opened again, at the same place; this time the entry is confirmed.
open_editor 2
# shellcheck disable=SC2046
xdotool mousemove --window "$dlg" $(editor_at 70 75) click 1
type_text '2603 長榮'
xdotool key Return
# shellcheck disable=SC2046
xdotool mousemove --window "$dlg" $(editor_at 48 144) click 1
wait_for 10 no_editor || fail "確定 did not close the editor"
expected=$(printf '2330 台積電\r\n2317\r\n2603 長榮\r\n' | iconv -f UTF-8 -t BIG5 | od -An -tx1)
actual=$(od -An -tx1 rec.ini)
[ "$actual" = "$expected" ] || fail "rec.ini after confirm:$actual, expected:$expected"
wait_for 10 requests 1 "$new" || fail "no request with the new entry"

# Minimised, the editor comes back with a second start: it is what the
# main window waits for.
open_editor 3
xdotool windowminimize "$dlg"
wait_for 10 no_editor || fail "the editor did not minimise"
timeout 10 "$bin/quotedesk" || fail "second copy failed while the editor was open"
wait_for 10 has_editor || fail "a second start did not bring the minimised editor back"
# shellcheck disable=SC2046
xdotool mousemove --window "$dlg" $(editor_at 140 144) click 1
wait_for 10 no_editor || fail "取消 did not close the editor"
echo "e2e watchlist dialog at $dpi dpi: ok"
