# Shared steps of the end-to-end tests: a virtual desktop with icewm, the demo
# quote server on a free port, and a scratch working directory.
set -euo pipefail
bin=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "${KEEP_E2E:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# A runtime folder of the test's own, private as a session's is: the running
# copy's socket lives there, so test runs side by side never meet.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The desktop is the test's own: the session bus of whoever runs the tests,
# with its tray, is none of its business. A test that wants a bus starts one.
[ -n "${QD_OWN_SESSION_BUS:-}" ] || unset DBUS_SESSION_BUS_ADDRESS

# The X class of the program's windows, as a pattern for xdotool: the program
# names them "quotedesk"; under Wine they carry the executable's name.
app_class='quotedesk'

# wait_for SECONDS COMMAND...: retries COMMAND every 0.1 s
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

start_desktop() {
  start_xserver
  start_wm
}

start_xserver() {
  # Xvfb picks a free display number itself and writes it to the pipe: several
  # test runs on one machine never race for the same number.
  exec 9<> <(:)
  Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  local n
  read -r -t 10 n <&9 || fail "Xvfb did not start"
  exec 9<&-
  export DISPLAY=":$n"
  wait_for 10 xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"
}

# start_wm: icewm with its taskbar and tray; its process id in $wm_pid
start_wm() {
  HOME="$work" icewm >>"$work/icewm.log" 2>&1 &
  wm_pid=$!
  pids+=($wm_pid)
  # The tray is there once icewm owns the system tray selection.
  wait_for 15 tray_owned || fail "icewm brought no system tray"
}

# start_wm_without_tray: icewm with its system tray switched off, a window
# manager with a taskbar and no tray; its process id in $wm_pid
start_wm_without_tray() {
  mkdir -p "$work/notray/.icewm"
  echo 'TaskBarEnableSystemTray=0' >"$work/notray/.icewm/preferences"
  HOME="$work/notray" icewm >>"$work/icewm.log" 2>&1 &
  wm_pid=$!
  pids+=($wm_pid)
  wait_for 20 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'" ||
    fail "icewm did not start: $(cat "$work/icewm.log")"
  sleep 1
  if tray_owned; then fail "icewm brought a tray although it was switched off"; fi
}

# stop_wm: kills icewm as a crash would, and waits until its tray is gone
stop_wm() {
  kill -KILL "$wm_pid"
  wait "$wm_pid" 2>/dev/null || true
  wait_for 10 bash -c '! xwininfo -root -tree 2>/dev/null | grep -q "\"YXTrayProxy\""' ||
    fail "the tray did not go away with icewm"
}

# icewm is up and its tray has taken the system tray selection (through
# the window it keeps for that)
tray_owned() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
    xwininfo -root -tree 2>/dev/null | grep -q '"YXTrayProxy"'
}

# start_server [SWITCHES...]: the demo quote server on a free port, with seed
# 7 unless SWITCHES are given; its output in server.out and server.log, its
# port in $port and in QUOTEDESK_HOST
start_server() {
  local switches=("$@")
  [ $# -gt 0 ] || switches=(--seed 7)
  "$bin/quoteserver" --port 0 "${switches[@]}" >"$work/server.out" 2>"$work/server.log" &
  pids+=($!)
  port=$(listen_port "$work/server.out" "quote server")
  export QUOTEDESK_HOST="127.0.0.1:$port"
}

# start_with_watchlist [BYTES]: the demo server (start_server), then the
# program in $work, with BYTES as its rec.ini or without one
start_with_watchlist() {
  start_server
  cd "$work"
  [ $# -eq 0 ] || printf '%s' "$1" >rec.ini
  start_quotedesk
}

# listen_port OUT NAME: waits until the server NAME, started with --port 0,
# has written its address to OUT, and prints the port it took
listen_port() {
  wait_for 10 grep -q 'listening on' "$1" || fail "$2 did not start"
  sed -n 's/.*listening on [0-9.]*:\([0-9]*\).*/\1/p' "$1" | head -1
}

# start_quotedesk: starts the program in the current directory with an empty
# quote log, $work/a.txt; its output in first.log, its process id in $first
start_quotedesk() {
  : >"$work/a.txt"
  export QUOTEDESK_LOG="$work/a.txt"
  "$bin/quotedesk" >"$work/first.log" 2>&1 &
  first=$!
  pids+=($first)
}

# viewable WINDOW: the X server maps the window and it can be seen
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# withdrawn WINDOW: not on the screen and not managed (no WM_STATE, or
# Withdrawn): hidden in the tray, with no taskbar button
withdrawn() {
  ! viewable "$1" && ! xprop -id "$1" WM_STATE 2>/dev/null | grep -qE 'window state: (Normal|Iconic)'
}

# iconic WINDOW: minimised to a taskbar button
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }

# main_window: the id of the main window (class $app_class, title 即時報價)
main_window() { windows_named '即時報價' | head -1; }

has_main_window() { [ -n "$(main_window)" ]; }

# windows_named TITLE: our windows (class $app_class) with exactly that title
windows_named() {
  local id
  for id in $(xdotool search --classname "^$app_class\$" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && echo "$id"
  done
  return 0
}

# error_boxes: the ids of the shown windows of ours that are neither the main
# window nor the popup: the error boxes
error_boxes() {
  xdotool search --all --onlyvisible --classname "^$app_class\$" 2>/dev/null | while read -r id; do
    xwininfo -id "$id" | grep -qE '即時報價|消息顯示窗體' || echo "$id"
  done
}

error_box() { error_boxes | head -1; }

has_error_box() { [ -n "$(error_box)" ]; }

# tray_icon: a small window of ours docked into the desktop's tray
tray_icon() {
  xwininfo -root -tree | grep -E '"quotedesk": \("quotedesk" "quotedesk"\) +([0-9]|[1-5][0-9])x([0-9]|[1-5][0-9])\+' | grep -q .
}

# editor_at X Y: a point of the watchlist editor's layout, made at 120 ppi,
# in the pixels of the screen (QT_FONT_DPI, else 96 dpi)
editor_at() {
  local dpi=${QT_FONT_DPI:-96}
  echo $((($1 * dpi + 60) / 120)) $((($2 * dpi + 60) / 120))
}

# editor: the watchlist editor's window while it is shown
editor() {
  local id
  for id in $(windows_named '設定自選股'); do viewable "$id" && echo "$id"; done
  return 0
}
has_editor() { [ -n "$(editor)" ]; }
no_editor() { [ -z "$(editor)" ]; }

# open_editor_from_menu: a right click into the main window $win, then the
# menu's first item, "設定自選股"; waits until the editor is shown
open_editor_from_menu() {
  xdotool mousemove --window "$win" 300 150
  sleep 0.2
  xdotool mousedown 3
  sleep 0.1
  xdotool mouseup 3
  sleep 0.5
  xdotool key Down Return
  wait_for 10 has_editor || fail "the menu did not open the watchlist editor"
}

# probe_twin_ticker N SWITCHES... PATH: a twin of the quote server, started
# with the same SWITCHES (a fixed seed and trade time), answers its first
# request for PATH with the very page the program got for its first;
# quoteprobe's ticker lines for that page and N entries go to
# $work/ticker.txt
probe_twin_ticker() {
  local entries=$1 path=${*: -1}
  local switches=("${@:2:$#-2}")
  "$bin/quoteserver" --port 0 "${switches[@]}" >"$work/twin.out" 2>"$work/twin.log" &
  pids+=($!)
  local twin
  twin=$(listen_port "$work/twin.out" "twin server")
  "$bin/quoteprobe" --raw page "http://127.0.0.1:$twin$path" >"$work/page.htm" ||
    fail "quoteprobe could not load the page"
  "$bin/quoteprobe" --raw ticker "$entries" "$work/page.htm" >"$work/ticker.txt" ||
    fail "quoteprobe ticker failed"
}

# ticker_field NAME N: field N of quoteprobe's ticker line NAME, bytes as
# they are
ticker_field() {
  LC_ALL=C awk -F'\t' -v name="$1" -v n="$2" '$1 == name { print $n }' "$work/ticker.txt"
}

# check_log_line CHARSET: the quote log's first line is quoteprobe's last
# quote to the byte (CHARSET names its code page in what a failure says),
# and ends in CR LF
check_log_line() {
  local line expected
  line=$(head -1 "$work/a.txt" | tr -d '\r')
  expected=$(ticker_field lastquote 2)
  [ -n "$line" ] || fail "the first line of the quote log is empty"
  [ "$line" = "$expected" ] ||
    fail "quote log line '$(iconv -f "$1" -t UTF-8 <<<"$line")' is not the last row's" \
      "lower text '$(iconv -f "$1" -t UTF-8 <<<"$expected")'"
  # Exactly those bytes and CR LF: the file was not rewritten.
  head -c $(($(printf %s "$line" | wc -c) + 2)) "$work/a.txt" | od -An -tx1 | tr -d ' \n' |
    grep -q '0d0a$' || fail "the line does not end in CR LF"
}

# pixels_of X Y W H COLOUR [FUZZ]: how many pixels of that colour (exactly,
# or within FUZZ, e.g. 25%, for the soft edges of a thin face) the window's
# screenshot $work/window.png holds in that rectangle
pixels_of() {
  convert "$work/window.png" -crop "$3x$4+$1+$2" +repage -fuzz "${6:-0%}" -fill black +opaque "$5" \
    -fill white -opaque "$5" -format '%[fx:int(mean*w*h+0.5)]' info:
}

# check_ticker_drawn N: in the window's screenshot the first N columns of
# the ticker show a name and a lower line in the colour quoteprobe gives it
# (ticker_field lI 3), and none of the other arrow colour
check_ticker_drawn() {
  local i colour hex x n other
  # The ticker panel stands at 104,3; each stock's column is 91 pixels wide.
  for ((i = 0; i < $1; i++)); do
    colour=$(ticker_field "l$i" 3)
    case $colour in
      red) hex='#ff0000' ;; lime) hex='#00ff00' ;; white) hex='#ffffff' ;;
      *) fail "unexpected colour '$colour' for l$i" ;;
    esac
    x=$((104 + 7 + 91 * i))
    n=$(pixels_of "$x" 3 88 20 '#ffffff' 25%)
    [ "$n" -ge 20 ] || fail "the name of stock $i is not drawn ($n white pixels)"
    n=$(pixels_of "$x" 28 88 18 "$hex" 25%)
    [ "$n" -ge 20 ] || fail "the lower line of stock $i is not $colour ($n pixels)"
    # And no other arrow colour: a red rise is never drawn green.
    for other in '#ff0000' '#00ff00'; do
      [ "$other" = "$hex" ] && continue
      n=$(pixels_of "$x" 28 88 18 "$other" 10%)
      [ "$n" -le 2 ] || fail "the lower line of stock $i has $n pixels of $other, it is $colour"
    done
  done
}
