#!/usr/bin/env bash
# Resident memory of the ticker around a large quote page: a page server on
# 127.0.0.1 answers every request with a small page, except the ones numbered
# in LARGE_AT (default the third and fourth), which get a quote table of ROWS
# rows (default 10,000). Prints the resident size at every request, on a
# virtual desktop in a network namespace of its own. Not part of the test
# suite; about 90 seconds (a request every 15 s).
#
#   bench/large_page_memory.sh [BUILD]     default build-test
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-test}
if [ -z "${LARGE_PAGE_IN_NETNS:-}" ]; then
  export LARGE_PAGE_IN_NETNS=1
  exec bash "$top/tests/e2e/isolated.sh" bash "$0" "$top/$build/bin"
fi
source "$top/tests/e2e/lib.sh"
cat > "$work/pages.py" <<'PY'
import http.server, os, sys
large_at = {int(n) for n in os.environ.get("LARGE_AT", "3,4").split(",")}
rows = int(os.environ.get("ROWS", "10000"))
def page(n):
    out = ['<html><head><meta charset="big5"></head><body><table border=1><tr><th>代號</th>'
           '<th>名稱</th><th>交易</th><th>買進</th><th>賣出</th><th>成交</th><th>單量</th>'
           '<th>漲跌</th></tr>']
    for i in range(n):
        out.append('<tr><td>%04d</td><td>台積電</td><td>13:30</td><td>611.00</td><td>612.00</td>'
                   '<td>611.50</td><td>3</td><td>▲1.50</td></tr>' % (i % 10000))
    out.append('</table></body></html>')
    return ''.join(out).encode('big5')
small, large = page(5), page(rows)
count = 0
class Pages(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        global count
        count += 1
        body = large if count in large_at else small
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=big5')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        print("request %d: %d bytes" % (count, len(body)), file=sys.stderr, flush=True)
    def log_message(self, *args): pass
server = http.server.HTTPServer(('127.0.0.1', 0), Pages)
print("listening on 127.0.0.1:%d" % server.server_port, flush=True)
server.serve_forever()
PY
source "$top/bench/resident.sh"
watch_resident pages.py "${LARGE_PAGE_SECONDS:-80}"
