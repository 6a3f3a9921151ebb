#!/usr/bin/env bash
# The weight bench: runs the ticker hidden in the tray against the demo quote
# server with a 300 MB quote log, for 10 minutes, beside three yardsticks
# built in the same run:
#   - a minimal Qt 6 program with one tray icon and one hidden window
#     (bench/minimal_tray.cpp);
#   - the least program that does the ticker's visible jobs
#     (bench/floor_tray.cpp: one page load every 15 s and a Chinese quote
#     popup every 4.5 s), which shows how much memory the jobs themselves bring;
#   - the least program that slides the ticker's popup the ticker's way
#     (bench/floor_slide.cpp: the same window, flags, frame-extents property,
#     15 ms timer and step rule, a prepared background and one Chinese label,
#     and a tray icon cycling 8 frames every 400 ms), which shows what sliding
#     costs any Qt program.
# Each program runs on a virtual desktop of its own (Xvfb and icewm) in a
# network namespace of its own, so no popup overlaps another's and no copy of
# the ticker meets another. Reports each program's CPU (from /proc, over the
# run, as a share of one core), resident memory and private dirty memory
# (smaps_rollup) after the warm-up and at the end, and the machine's load.
# Not part of the test suite.
#
#   bench/weight.sh [SECONDS]        default 600; WEIGHT_LOG_MB (300) sizes the log,
#                                    WEIGHT_SMAPS=DIR keeps the memory maps
#
# Goals: the ticker's CPU at most 0.8 times the slide floor's, its resident
# memory at most 1.2 times the page-and-popup floor's, no growth over the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

wait_for() {
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.2; done
}

# weight.sh --one NAME WORK: one program on a desktop of its own, run in the
# network namespace that the bench made for it (loopback only). Writes the
# program's process id to WORK/NAME.pid and, for the ticker, the popups seen,
# and lasts until it is told to end.
if [ "${1:-}" = --one ]; then
  name=$2
  work=$3
  bin=$4
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT
  trap 'exit 0' TERM INT
  mkdir -p "$work/$name"
  cd "$work/$name"
  exec 9<> <(:)
  Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp >xvfb.log 2>&1 &
  pids+=($!)
  read -r -t 10 n <&9 || { echo "$name: Xvfb did not start" >&2; exit 1; }
  exec 9<&-
  export DISPLAY=":$n"
  wait_for 10 xdpyinfo >/dev/null 2>&1
  HOME="$PWD" icewm >icewm.log 2>&1 &
  pids+=($!)
  wait_for 15 bash -c 'xwininfo -root -tree 2>/dev/null | grep -q "\"YXTrayProxy\""' ||
    { echo "$name: icewm brought no tray" >&2; exit 1; }
  server() {
    "$bin/quoteserver" --port 0 >server.out 2>server.log &
    pids+=($!)
    wait_for 10 grep -qs 'listening on' server.out
    port=$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\).*/\1/p' server.out | head -1)
  }
  case $name in
    quotedesk)
      server
      cp "$work/rec.ini" rec.ini
      QUOTEDESK_HOST="127.0.0.1:$port" QUOTEDESK_LOG="$work/a.txt" "$bin/quotedesk" >quotedesk.log 2>&1 &
      ;;
    minimal) "$bin/bench_minimal_tray" >minimal.log 2>&1 & ;;
    floor_page)
      server
      "$bin/bench_floor_tray" "http://127.0.0.1:$port/www/kline/blue_likea.cgi?=2330&&=2317&&=2454&&=2412&&=0050" \
        >floor.log 2>&1 &
      ;;
    floor_slide) "$bin/bench_floor_slide" >floor_slide.log 2>&1 & ;;
    *) echo "unknown program $name" >&2; exit 2 ;;
  esac
  pids+=($!)
  program=${pids[-1]}
  echo "$program" >"$work/$name.pid"
  # The ticker's popups, watched from in here: every display of the bench has
  # the same number, each in its own namespace. Once WORK/measuring exists,
  # each popup seen is a line of WORK/popups, and WORK/most holds the most open
  # at one time.
  most=0
  declare -A seen=()
  while kill -0 "$program" 2>/dev/null; do
    if [ "$name" = quotedesk ] && [ -e "$work/measuring" ]; then
      open=0
      for id in $(xdotool search --name '消息顯示窗體' 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q IsViewable || continue
        [ -n "${seen[$id]:-}" ] || echo "$id" >>"$work/popups"
        seen[$id]=1
        open=$((open + 1))
      done
      [ $open -gt $most ] && { most=$open; echo $most >"$work/most"; }
    fi
    sleep 1
  done
  exit 0
fi

# The packages come first, outside the namespaces: in there a user who is not
# root is root in name only, and sudo and apt-get would not work.
./scripts/install-deps.sh test
seconds=${1:-600}
log_mb=${WEIGHT_LOG_MB:-300}
warmup=${WEIGHT_WARMUP:-30}
build=${WEIGHT_BUILD:-build-weight}

# shellcheck source=scripts/lib.sh
. "$top/scripts/lib.sh"
qd_configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "${WEIGHT_JOBS:-6}" --target quotedesk quoteserver bench_minimal_tray bench_floor_tray \
  bench_floor_slide >/dev/null
bin="$top/$build/bin"

# On disk beside the build, not in a memory-backed /tmp.
work=$(mktemp -d "$top/$build/weight.XXXXXX")
launchers=()
cleanup() {
  for p in "${launchers[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

printf '2330 台積電\r\n2317 鴻海\r\n2454 聯發科\r\n2412 中華電\r\n0050 元大台灣50\r\n' |
  iconv -f UTF-8 -t BIG5 >"$work/rec.ini"
echo "writing a ${log_mb} MB quote log"
# yes ends on the broken pipe when head has enough.
{ yes "$(printf '612.00\xa1\xb63.00\r')" || true; } | head -c "$((log_mb * 1024 * 1024))" >"$work/a.txt"

programs=(quotedesk minimal floor_page floor_slide)
userns=(); [ "$(id -u)" -eq 0 ] || userns=(-r)
for name in "${programs[@]}"; do
  unshare "${userns[@]}" -n bash -c 'ip link set lo up && exec bash "$0" --one "$@"' \
    "$top/bench/weight.sh" "$name" "$work" "$bin" &
  launchers+=($!)
done
declare -A pid=()
for name in "${programs[@]}"; do
  wait_for 60 test -s "$work/$name.pid" || { echo "$name did not start" >&2; exit 1; }
  pid[$name]=$(cat "$work/$name.pid")
done

hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
dirty_kb() { awk '/^Private_Dirty:/ {print $2}' "/proc/$1/smaps_rollup"; }
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }
alive() { for name in "${programs[@]}"; do kill -0 "${pid[$name]}" || return 1; done; }

echo "warming up for ${warmup} s"
sleep "$warmup"
alive || { echo "a program ended early" >&2; exit 1; }
load0=$(cut -d' ' -f1-3 /proc/loadavg)
t0=$(now_ms)
declare -A cpu0=() rss0=() dirty0=() cpu1=() rss1=() dirty1=()
for name in "${programs[@]}"; do
  p=${pid[$name]}
  cpu0[$name]=$(cpu_ticks "$p"); rss0[$name]=$(rss_kb "$p"); dirty0[$name]=$(dirty_kb "$p")
done
lines0=$(wc -l <"$work/a.txt")

echo "measuring for ${seconds} s"
: >"$work/popups"
echo 0 >"$work/most"
touch "$work/measuring"
sleep "$seconds"
rm "$work/measuring"
popups=$(wc -l <"$work/popups")
most=$(cat "$work/most")

t1=$(now_ms)
alive || { echo "a program ended during the run" >&2; exit 1; }
for name in "${programs[@]}"; do
  p=${pid[$name]}
  cpu1[$name]=$(cpu_ticks "$p"); rss1[$name]=$(rss_kb "$p"); dirty1[$name]=$(dirty_kb "$p")
done
load1=$(cut -d' ' -f1-3 /proc/loadavg)
lines1=$(wc -l <"$work/a.txt")
# WEIGHT_SMAPS=DIR keeps each program's memory map at the end, to see where
# the resident memory lies.
if [ -n "${WEIGHT_SMAPS:-}" ]; then
  mkdir -p "$WEIGHT_SMAPS"
  for name in "${programs[@]}"; do cp "/proc/${pid[$name]}/smaps" "$WEIGHT_SMAPS/$name.smaps"; done
fi

pct() { awk -v d="$1" -v hz="$hz" -v ms="$2" 'BEGIN { printf "%.3f", 100 * d / hz / (ms / 1000) }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
declare -A cpu=()
for name in "${programs[@]}"; do cpu[$name]=$(pct $((cpu1[$name] - cpu0[$name])) $((t1 - t0))); done
declare -A label=(
  [quotedesk]="quotedesk"
  [minimal]="minimal Qt 6 tray program"
  [floor_page]="least program with page loads and popups"
  [floor_slide]="least program that slides the popup"
)

echo
echo "run: $(((t1 - t0) / 1000)) s after a ${warmup} s warm-up; quote log ${log_mb} MB, +$((lines1 - lines0)) lines;" \
  "$popups popups seen, at most $most at once"
echo "machine: $(nproc) cores, load average $load0 at the start, $load1 at the end"
printf '| program | CPU, %% of one core | resident at start | resident at end | private dirty at start | private dirty at end |\n'
printf '|---|---|---|---|---|---|\n'
for name in "${programs[@]}"; do
  printf '| %s | %s | %s MB | %s MB | %s MB | %s MB |\n' "${label[$name]}" "${cpu[$name]}" \
    "$(mb "${rss0[$name]}")" "$(mb "${rss1[$name]}")" "$(mb "${dirty0[$name]}")" "$(mb "${dirty1[$name]}")"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo
echo "CPU: $(ratio "${cpu[quotedesk]}" "${cpu[floor_slide]}") x the slide floor's (goal <= 0.8)"
echo "resident memory at the end: $(ratio "${rss1[quotedesk]}" "${rss1[floor_page]}") x the page-and-popup" \
  "floor's (goal <= 1.2); $(ratio "${rss1[quotedesk]}" "${rss1[minimal]}") x the minimal program's"
echo "growth over the run: resident $(mb $((rss1[quotedesk] - rss0[quotedesk]))) MB," \
  "private dirty $(mb $((dirty1[quotedesk] - dirty0[quotedesk]))) MB"
