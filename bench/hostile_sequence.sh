#!/usr/bin/env bash
# Resident memory of the ticker through ten minutes of hostile answers: a
# server on 127.0.0.1 answers the ticker's requests in a cycle of a quote
# table of ROWS rows (default 10,000), a compression bomb, an endless chunked
# body, a slow drip, a reset connection, a redirect loop, a head of 200 KB,
# and two small good pages. Prints the resident size after every answer, on
# a virtual desktop in a network namespace of its own. Not part of the test
# suite; HOSTILE_SECONDS long (default 600).
#
#   bench/hostile_sequence.sh [BUILD]     default build-test
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-test}
if [ -z "${HOSTILE_IN_NETNS:-}" ]; then
  export HOSTILE_IN_NETNS=1
  exec bash "$top/tests/e2e/isolated.sh" bash "$0" "$top/$build/bin"
fi
source "$top/tests/e2e/lib.sh"
source "$top/bench/resident.sh"
cat > "$work/hostile.py" <<'PY'
import gzip, os, socket, socketserver, sys, time
rows = int(os.environ.get("ROWS", "10000"))
from quotepage import page
small, large = page(2), page(rows)
bomb = gzip.compress(b'<html><body>' + b'\0' * (200 << 20), 9)
cycle = ["large", "bomb", "endless", "drip", "reset", "loop", "head", "small", "small"]
count = 0
def head(status, fields):
    return ("HTTP/1.1 %s\r\n" % status + "".join("%s: %s\r\n" % f for f in fields) +
            "\r\n").encode()
class Answer(socketserver.BaseRequestHandler):
    def handle(self):
        global count
        s = self.request
        s.settimeout(30)
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk: return
            data += chunk
        path = data.split(b" ")[1]
        if path.startswith(b"/loop"):
            s.sendall(head("302 Found", [("Location", "/loop"), ("Content-Length", "0")]))
            return
        count += 1
        kind = cycle[(count - 3) % len(cycle)] if count > 2 else "small"
        print("request %d: %s" % (count, kind), file=sys.stderr, flush=True)
        try:
            if kind in ("small", "large"):
                body = large if kind == "large" else small
                s.sendall(head("200 OK", [("Content-Type", "text/html; charset=big5"),
                                          ("Content-Length", len(body))]) + body)
            elif kind == "bomb":
                s.sendall(head("200 OK", [("Content-Type", "text/html"), ("Content-Encoding", "gzip"),
                                          ("Content-Length", len(bomb))]) + bomb)
            elif kind == "endless":
                s.sendall(head("200 OK", [("Content-Type", "text/html"),
                                          ("Transfer-Encoding", "chunked")]))
                end = time.time() + 12
                while time.time() < end:
                    s.sendall(b"10000\r\n" + b"<p>" * 21845 + b"x\r\n")
            elif kind == "drip":
                s.sendall(head("200 OK", [("Content-Type", "text/html"), ("Content-Length", "100000")]))
                end = time.time() + 12
                while time.time() < end:
                    s.sendall(b"<")
                    time.sleep(0.2)
            elif kind == "reset":
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
            elif kind == "loop":
                s.sendall(head("302 Found", [("Location", "/loop"), ("Content-Length", "0")]))
            elif kind == "head":
                fields = [("X-Filler-%d" % i, "y" * 1000) for i in range(200)]
                s.sendall(head("200 OK", fields + [("Content-Length", len(small))]) + small)
        except OSError:
            pass
class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
server = Server(('127.0.0.1', 0), Answer)
print("listening on 127.0.0.1:%d" % server.server_address[1], flush=True)
server.serve_forever()
PY
watch_resident hostile.py "${HOSTILE_SECONDS:-600}"
