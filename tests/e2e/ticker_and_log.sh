#!/usr/bin/env bash
# The live ticker: with three watched codes, the first completed page appends
# the third row's lower text to the quote log, exactly what quoteprobe's
# ticker mode makes of the same page; a second start shows the main window
# with the ticker drawn: names above, prices below in the arrows' colours.
source "$(dirname "$0")/lib.sh"

start_desktop
# A fixed trade time and seed: a second server started alike answers its
# first request with the very page the program got for its first.
start_server --seed 11 --time 13:30:00
cd "$work"
printf '2330 台積電\r\n2317 鴻海\r\n2454 聯發科\r\n' | iconv -f UTF-8 -t BIG5 > rec.ini
start_quotedesk

# The first page completes and its redraw appends one line.
has_line() { [ "$(tr -cd '\n' < "$work/a.txt" | wc -c)" -ge 1 ]; }
wait_for 15 has_line || { cat "$work/first.log" >&2; fail "the quote log got no line"; }

# The same page from a twin server, through quoteprobe.
probe_twin_ticker 3 --seed 11 --time 13:30:00 '/www/kline/blue_likea.cgi?=2330&&=2317&&=2454'
check_log_line BIG5

# A second start shows the window with the ticker drawn.
timeout 10 "$bin/quotedesk" || fail "second copy failed"
wait_for 15 has_main_window || fail "no main window"
win=$(main_window)
wait_for 10 viewable "$win" || fail "main window was not shown by the second start"
sleep 1
import -window "$win" "$work/window.png" 2>/dev/null || fail "no screenshot of the window"
[ -z "${E2E_TICKER_SHOT:-}" ] || cp "$work/window.png" "$E2E_TICKER_SHOT"

check_ticker_drawn 3
# Nothing of the two blank columns is drawn.
n=$(pixels_of $((104 + 7 + 91 * 3)) 3 170 40 '#000000')
[ "$n" -eq $((170 * 40)) ] || fail "the blank columns are not blank"

# Every 15-second tick appends a line too.
wait_for 25 bash -c "[ \$(tr -cd '\n' < '$work/a.txt' | wc -c) -ge 3 ]" ||
  fail "the refresh timer did not append to the quote log"
echo "e2e ticker and log: ok"
