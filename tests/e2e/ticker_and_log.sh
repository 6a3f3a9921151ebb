#!/usr/bin/env bash
# The live ticker: with three watched codes, the first completed page appends
# the third row's lower text to the quote log, exactly what quoteprobe's
# ticker mode makes of the same page; a second start shows the main window
# with the ticker drawn: names above, prices below in the arrows' colours.
source "$(dirname "$0")/lib.sh"

start_desktop
# A fixed trade time and seed: a second server started alike answers its
# first request with the very page the program got for its first.
"$bin/quoteserver" --port 0 --seed 11 --time 13:30:00 >"$work/server.out" 2>"$work/server.log" &
pids+=($!)
port=$(listen_port "$work/server.out" "quote server")
export QUOTEDESK_HOST="127.0.0.1:$port"

cd "$work"
printf '2330 台積電\r\n2317 鴻海\r\n2454 聯發科\r\n' | iconv -f UTF-8 -t BIG5 > rec.ini
start_quotedesk

# The first page completes and its redraw appends one line.
has_line() { [ "$(tr -cd '\n' < "$work/a.txt" | wc -c)" -ge 1 ]; }
wait_for 15 has_line || { cat "$work/first.log" >&2; fail "the quote log got no line"; }
first_line=$(head -1 "$work/a.txt" | tr -d '\r')
[ -n "$first_line" ] || fail "the first line of the quote log is empty"

# The same page from a twin server, through quoteprobe.
"$bin/quoteserver" --port 0 --seed 11 --time 13:30:00 >"$work/twin.out" 2>"$work/twin.log" &
pids+=($!)
twin=$(listen_port "$work/twin.out" "twin server")
"$bin/quoteprobe" --raw page "http://127.0.0.1:$twin/www/kline/blue_likea.cgi?=2330&&=2317&&=2454" \
  >"$work/page.htm" || fail "quoteprobe could not load the page"
"$bin/quoteprobe" --raw ticker 3 "$work/page.htm" >"$work/ticker.txt" || fail "quoteprobe ticker failed"
# field NAME N: field N of quoteprobe's line NAME, bytes as they are
field() { LC_ALL=C awk -F'\t' -v name="$1" -v n="$2" '$1 == name { print $n }' "$work/ticker.txt"; }
expected=$(field lastquote 2)
[ "$first_line" = "$expected" ] ||
  fail "quote log line '$(iconv -f BIG5 -t UTF-8 <<<"$first_line")' is not the third row's" \
    "lower text '$(iconv -f BIG5 -t UTF-8 <<<"$expected")'"
# Exactly those bytes and CR LF, the file was not rewritten.
head -c $((${#first_line} + 2)) "$work/a.txt" | od -An -tx1 | tr -d ' \n' | grep -q '0d0a$' ||
  fail "the line does not end in CR LF"

# A second start shows the window with the ticker drawn.
timeout 10 "$bin/quotedesk" || fail "second copy failed"
wait_for 15 has_main_window || fail "no main window"
win=$(main_window)
wait_for 10 viewable "$win" || fail "main window was not shown by the second start"
sleep 1
import -window "$win" "$work/window.png" 2>/dev/null || fail "no screenshot of the window"
[ -z "${E2E_TICKER_SHOT:-}" ] || cp "$work/window.png" "$E2E_TICKER_SHOT"

# pixels_of X Y W H COLOUR [FUZZ]: how many pixels of that colour (exactly,
# or within FUZZ, e.g. 25%, for the soft edges of a thin face) the window's
# screenshot holds in that rectangle.
pixels_of() {
  convert "$work/window.png" -crop "$3x$4+$1+$2" +repage -fuzz "${6:-0%}" -fill black +opaque "$5" \
    -fill white -opaque "$5" -format '%[fx:int(mean*w*h+0.5)]' info:
}
# The ticker panel stands at 104,3; each stock's column is 91 pixels wide.
for i in 0 1 2; do
  colour=$(field "l$i" 3)
  case $colour in
    red) hex='#ff0000' ;; lime) hex='#00ff00' ;; white) hex='#ffffff' ;;
    *) fail "unexpected colour '$colour' for l$i" ;;
  esac
  x=$((104 + 7 + 91 * i))
  n=$(pixels_of "$x" 3 88 20 '#ffffff' 25%)
  [ "$n" -ge 20 ] || fail "the name of stock $i is not drawn ($n white pixels)"
  n=$(pixels_of "$x" 28 88 18 "$hex" 25%)
  [ "$n" -ge 20 ] || fail "the lower line of stock $i is not $colour ($n pixels)"
done
# Nothing of the two blank columns is drawn.
n=$(pixels_of $((104 + 7 + 91 * 3)) 3 170 40 '#000000')
[ "$n" -eq $((170 * 40)) ] || fail "the blank columns are not blank"

# Every 15-second tick appends a line too.
wait_for 25 bash -c "[ \$(tr -cd '\n' < '$work/a.txt' | wc -c) -ge 3 ]" ||
  fail "the refresh timer did not append to the quote log"
echo "e2e ticker and log: ok"
