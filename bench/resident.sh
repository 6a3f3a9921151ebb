# Sourced by the memory benches, inside their network namespace with
# tests/e2e/lib.sh loaded. Their page servers import page(rows) from
# quotepage: a quote table of that many rows, in Big5.
cat >"$work/quotepage.py" <<'PY'
def page(n):
    out = ['<html><head><meta charset="big5"></head><body><table border=1><tr><th>代號</th>'
           '<th>名稱</th><th>交易</th><th>買進</th><th>賣出</th><th>成交</th><th>單量</th>'
           '<th>漲跌</th></tr>']
    for i in range(n):
        out.append('<tr><td>%04d</td><td>台積電</td><td>13:30</td><td>611.00</td><td>612.00</td>'
                   '<td>611.50</td><td>3</td><td>▲1.50</td></tr>' % (i % 10000))
    out.append('</table></body></html>')
    return ''.join(out).encode('big5')
PY

# watch_resident SERVER SECONDS: runs the page server "$work/SERVER" (Python,
# which prints "listening on 127.0.0.1:PORT" and logs "request N: ..." to
# stderr), starts the ticker against it with two entries, and prints the
# resident size after every request for SECONDS, then at the end.
watch_resident() {
  local server=$1 seconds=$2
  start_desktop
  python3 "$work/$server" >"$work/server.out" 2>"$work/server.log" &
  pids+=($!)
  local port
  port=$(listen_port "$work/server.out" "page server")
  export QUOTEDESK_HOST="127.0.0.1:$port" QUOTEDESK_MAX_PAGE_BYTES=20000000
  cd "$work"
  printf '2330\r\n2317\r\n' >rec.ini
  start_quotedesk
  local seen=0 n end=$((SECONDS + seconds))
  while [ $SECONDS -lt $end ]; do
    n=$(grep -c '^request' "$work/server.log" || true)
    if [ "$n" != "$seen" ]; then
      sleep 2  # the page has loaded and been handled, or is still failing
      echo "$(sed -n "${n}p" "$work/server.log"), resident $(resident_mb VmRSS) MB"
      seen=$n
    fi
    sleep 0.5
  done
  kill -0 "$first" || { echo "the program is gone" >&2; return 1; }
  echo "at the end: resident $(resident_mb VmRSS) MB, peak $(resident_mb VmHWM) MB"
}

resident_mb() { awk -v f="^$1" '$0 ~ f { printf "%.1f", $2 / 1024 }' "/proc/$first/status"; }
