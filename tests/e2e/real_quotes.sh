#!/usr/bin/env bash
# The whole chain on real answers: a stand-in for the exchange's endpoint
# replays a kept answer, quoteserver --source twse turns it into the quote
# page, and the ticker writes the lower text of its last row to the quote log.
source "$(dirname "$0")/lib.sh"
src=$(cd "$(dirname "$0")/../.." && pwd)

start_desktop
"$bin/fakefeed" --port 0 "$src/tests/server/fixtures/tse_otc_limitup_20260731.json" \
  >"$work/feed.out" 2>"$work/feed.log" &
pids+=($!)
feed_port=$(listen_port "$work/feed.out" "fake feed")

start_server --source twse --twse-url "http://127.0.0.1:$feed_port"

cd "$work"
printf '2330 台積電\r\n6547 高端疫苗\r\n' | iconv -f UTF-8 -t BIG5 > rec.ini
start_quotedesk

# The lower text of the last watched stock: price and change, in Big5.
want=$(printf '45.80▲0.20' | iconv -f UTF-8 -t BIG5)
wait_for 20 grep -qF "$want" a.txt ||
  { cat "$work/server.log" "$work/feed.log" >&2; od -c a.txt | tail -5 >&2
    fail "the quote log never got the real quote"; }
grep -qF 'GET /www/kline/blue_likea.cgi?=2330&&=6547 200' "$work/server.log" ||
  fail "the ticker's request did not reach the gateway"
grep -qx 'query tse_2330.tw|otc_2330.tw|tse_6547.tw|otc_6547.tw' "$work/feed.log" ||
  fail "the gateway did not ask the feed for both codes in one call"
echo "e2e real quotes: ok"
