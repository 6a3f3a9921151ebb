#!/usr/bin/env bash
# Installs what is missing, builds, and runs the ticker against the demo
# quote server. The ticker works in ./run: its watchlist "rec.ini" and its
# quote log "a.txt" are made there with a few sample codes, where they do
# not exist yet. Arguments go to the quote server: `--source twse` gives real
# quotes from the Taiwan Stock Exchange (needs internet).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# shellcheck source=scripts/lib.sh
. "$top/scripts/lib.sh"

./scripts/install-deps.sh run
qd_deps linux
# A build folder of its own, without the tests and benchmarks.
qd_configure build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQD_TESTS=OFF -DQD_BENCH=OFF \
  -DQD_GUMBO_ROOT="$QD_GUMBO_LINUX"
cmake --build build-run --target quotedesk quoteserver quoteprobe

mkdir -p run
if [ ! -e run/rec.ini ]; then
  # Big5 text with CR LF line ends, as the program keeps it.
  printf '2330 台積電\r\n2317 鴻海\r\n2454 聯發科\r\n2412 中華電\r\n0050 元大台灣50\r\n' |
    iconv -f UTF-8 -t BIG5 > run/rec.ini
fi
[ -e run/a.txt ] || : > run/a.txt

port=8950
server_pid=""
if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  build-run/bin/quoteserver --port "$port" "$@" >>run/quoteserver.log 2>&1 &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
elif [ $# -gt 0 ]; then
  echo "a quote server already listens on port $port; $* not applied" >&2
fi

echo "quotedesk is in the tray; start it again to bring up its window."
cd run
QUOTEDESK_HOST="${QUOTEDESK_HOST:-127.0.0.1:$port}" QUOTEDESK_LOG="${QUOTEDESK_LOG:-a.txt}" \
  "$top/build-run/bin/quotedesk"
