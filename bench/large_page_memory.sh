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
source "$top/bench/resident.sh"
cat > "$work/pages.py" <<'PY'
import http.server, os, sys
large_at = {int(n) for n in os.environ.get("LARGE_AT", "3,4").split(",")}
rows = int(os.environ.get("ROWS", "10000"))
from quotepage import page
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
watch_resident pages.py "${LARGE_PAGE_SECONDS:-80}"
