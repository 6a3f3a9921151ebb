#!/usr/bin/env bash
# The weight bench: runs the ticker hidden in the tray on a virtual desktop
# (Xvfb and icewm) against the demo quote server with a 300 MB quote log, for
# 10 minutes, beside a minimal Qt 6 program with one tray icon and one hidden
# window, built in the same run; and beside a third, the least program that
# does the ticker's visible jobs (bench/floor_tray.cpp: one page load every
# 15 s and a Chinese quote popup every 4.5 s), which shows how much of the
# weight the jobs themselves bring. Reports each program's CPU (from /proc,
# over the run, as a share of one core) and resident memory after the warm-up
# and at the end. Not part of the test suite.
#
#   bench/weight.sh [SECONDS]        default 600; WEIGHT_LOG_MB (300) sizes the log,
#                                    WEIGHT_SMAPS=DIR keeps the memory maps
#
# Goals: CPU under 1 % of one core, resident memory no more than 1.3 times the
# minimal program's, and no growth over the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# A network namespace of its own, loopback up: the ticker's single-instance
# rule must not meet a copy that another run on this machine has started.
# The packages come first, outside it: in there a user who is not root is
# root in name only, and sudo and apt-get would not work.
if [ -z "${WEIGHT_IN_NETNS:-}" ]; then
  ./scripts/install-deps.sh test
  userns=(); [ "$(id -u)" -eq 0 ] || userns=(-r)
  exec unshare "${userns[@]}" -n bash -c 'ip link set lo up && WEIGHT_IN_NETNS=1 exec bash "$0" "$@"' \
    "$top/bench/weight.sh" "$@"
fi
seconds=${1:-600}
log_mb=${WEIGHT_LOG_MB:-300}
warmup=${WEIGHT_WARMUP:-30}
build=${WEIGHT_BUILD:-build-weight}

# shellcheck source=scripts/lib.sh
. "$top/scripts/lib.sh"
qd_configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target quotedesk quoteserver bench_minimal_tray bench_floor_tray >/dev/null
bin="$top/$build/bin"

# On disk beside the build, not in a memory-backed /tmp.
work=$(mktemp -d "$top/$build/weight.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.2; done
}

exec 9<> <(:)
Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 n <&9 || { echo "Xvfb did not start" >&2; exit 1; }
exec 9<&-
export DISPLAY=":$n"
wait_for 10 xdpyinfo >/dev/null 2>&1
HOME="$work" icewm >"$work/icewm.log" 2>&1 &
pids+=($!)
wait_for 15 bash -c 'xwininfo -root -tree 2>/dev/null | grep -q "\"YXTrayProxy\""' ||
  { echo "icewm brought no tray" >&2; exit 1; }

"$bin/quoteserver" --port 0 >"$work/server.out" 2>"$work/server.log" &
pids+=($!)
wait_for 10 grep -q 'listening on' "$work/server.out"
port=$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\).*/\1/p' "$work/server.out" | head -1)

cd "$work"
printf '2330 台積電\r\n2317 鴻海\r\n2454 聯發科\r\n2412 中華電\r\n0050 元大台灣50\r\n' |
  iconv -f UTF-8 -t BIG5 >rec.ini
echo "writing a ${log_mb} MB quote log"
# yes ends on the broken pipe when head has enough.
{ yes "$(printf '612.00\xa1\xb63.00\r')" || true; } | head -c "$((log_mb * 1024 * 1024))" >a.txt

QUOTEDESK_HOST="127.0.0.1:$port" QUOTEDESK_LOG="$work/a.txt" "$bin/quotedesk" >"$work/quotedesk.log" 2>&1 &
app=$!
pids+=($app)
"$bin/bench_minimal_tray" >"$work/minimal.log" 2>&1 &
minimal=$!
pids+=($minimal)
"$bin/bench_floor_tray" "http://127.0.0.1:$port/www/kline/blue_likea.cgi?=2330&&=2317&&=2454&&=2412&&=0050" \
  >"$work/floor.log" 2>&1 &
floor=$!
pids+=($floor)

hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

echo "warming up for ${warmup} s"
sleep "$warmup"
for p in $app $minimal $floor; do kill -0 "$p" || { echo "a program ended early" >&2; exit 1; }; done
t0=$(now_ms)
app_cpu0=$(cpu_ticks $app); app_rss0=$(rss_kb $app)
min_cpu0=$(cpu_ticks $minimal); min_rss0=$(rss_kb $minimal)
floor_cpu0=$(cpu_ticks $floor); floor_rss0=$(rss_kb $floor)
lines0=$(wc -l <a.txt)

# Watch the popups come and go while the run lasts: distinct windows seen,
# and the most open at one time.
echo "measuring for ${seconds} s"
declare -A seen=()
most=0
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
  open=0
  for id in $(xdotool search --name '消息顯示窗體' 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q IsViewable || continue
    seen[$id]=1
    open=$((open + 1))
  done
  [ $open -gt $most ] && most=$open
  sleep 1
done

t1=$(now_ms)
for p in $app $minimal $floor; do kill -0 "$p" || { echo "a program ended during the run" >&2; exit 1; }; done
app_cpu1=$(cpu_ticks $app); app_rss1=$(rss_kb $app)
min_cpu1=$(cpu_ticks $minimal); min_rss1=$(rss_kb $minimal)
floor_cpu1=$(cpu_ticks $floor); floor_rss1=$(rss_kb $floor)
lines1=$(wc -l <a.txt)
# WEIGHT_SMAPS=DIR keeps each program's memory map at the end, to see where
# the resident memory lies.
if [ -n "${WEIGHT_SMAPS:-}" ]; then
  mkdir -p "$WEIGHT_SMAPS"
  cp "/proc/$app/smaps" "$WEIGHT_SMAPS/quotedesk.smaps"
  cp "/proc/$minimal/smaps" "$WEIGHT_SMAPS/minimal.smaps"
  cp "/proc/$floor/smaps" "$WEIGHT_SMAPS/floor.smaps"
fi

pct() { awk -v d="$1" -v hz="$hz" -v ms="$2" 'BEGIN { printf "%.3f", 100 * d / hz / (ms / 1000) }'; }
app_pct=$(pct $((app_cpu1 - app_cpu0)) $((t1 - t0)))
min_pct=$(pct $((min_cpu1 - min_cpu0)) $((t1 - t0)))
floor_pct=$(pct $((floor_cpu1 - floor_cpu0)) $((t1 - t0)))
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo
echo "run: $(((t1 - t0) / 1000)) s after a ${warmup} s warm-up; quote log ${log_mb} MB, +$((lines1 - lines0)) lines;" \
  "${#seen[@]} popups seen, at most $most at once"
printf '| program | CPU, %% of one core | resident at start | resident at end |\n'
printf '|---|---|---|---|\n'
printf '| quotedesk | %s | %s MB | %s MB |\n' "$app_pct" "$(mb $app_rss0)" "$(mb $app_rss1)"
printf '| minimal Qt 6 tray program | %s | %s MB | %s MB |\n' "$min_pct" "$(mb $min_rss0)" "$(mb $min_rss1)"
printf '| least program with page loads and popups | %s | %s MB | %s MB |\n' "$floor_pct" \
  "$(mb $floor_rss0)" "$(mb $floor_rss1)"
ratio=$(awk -v a="$app_rss1" -v m="$min_rss1" 'BEGIN { printf "%.2f", a / m }')
floor_ratio=$(awk -v a="$floor_rss1" -v m="$min_rss1" 'BEGIN { printf "%.2f", a / m }')
echo
echo "resident memory at the end: ${ratio} x the minimal program's (goal <= 1.3);" \
  "the least program with page loads and popups: ${floor_ratio} x"
echo "CPU: ${app_pct} % of one core (goal < 1)"
echo "growth over the run: $(mb $((app_rss1 - app_rss0))) MB"
