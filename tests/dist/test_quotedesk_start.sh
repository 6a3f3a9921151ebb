#!/usr/bin/env bash
# The launcher: which data folder it picks, the first-run files it makes
# there (once, and never again), and its errors. A stand-in program next to
# it records where and how it was started.
set -euo pipefail
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/bin"
cp "$launcher" "$work/bin/quotedesk-start"
cat >"$work/bin/quotedesk" <<'STUB'
#!/bin/sh
{ pwd; echo "$@"; } >"$STUB_LOG"
STUB
chmod +x "$work/bin/quotedesk-start" "$work/bin/quotedesk"
stub_log="$work/stub.log"

# run ENV...: the launcher with exactly this environment (plus PATH)
run() {
  rm -f "$stub_log"
  env -i PATH="$PATH" STUB_LOG="$stub_log" "$@" "$work/bin/quotedesk-start" --from-test
}

# The sample watchlist in Big5 (CP950) with CR LF: "2330 台積電" first.
first_line_cp950=$'2330 \xa5\x78\xbf\x6e\xb9\x71\r'

check_fresh() {  # NAME FOLDER: a first run made FOLDER and started the program in it
  local name=$1 folder=$2
  [ -f "$stub_log" ] || fail "$name: the program was not started"
  [ "$(sed -n 1p "$stub_log")" = "$folder" ] || fail "$name: started in $(sed -n 1p "$stub_log"), not $folder"
  [ "$(sed -n 2p "$stub_log")" = "--from-test" ] || fail "$name: arguments not passed on"
  [ -f "$folder/a.txt" ] && [ ! -s "$folder/a.txt" ] || fail "$name: no empty quote log"
  [ "$(stat -c %a "$folder")" = 700 ] || fail "$name: folder mode $(stat -c %a "$folder")"
  if ls -a "$(dirname "$folder")" | grep -q '^\.quotedesk\.'; then fail "$name: a scratch folder was left"; fi
}

# Where the folder goes, and what the first run puts there.
while IFS='|' read -r name xdg codepage expected first_line; do
  rm -rf "$work/home" "$work/xdg"
  mkdir -p "$work/home"
  envs=("HOME=$work/home")
  case $xdg in
    "") ;;
    /*) envs+=("XDG_DATA_HOME=$work$xdg") ;;
    *) envs+=("XDG_DATA_HOME=$xdg") ;;
  esac
  [ -n "$codepage" ] && envs+=("QUOTEDESK_CODEPAGE=$codepage")
  run "${envs[@]}" || fail "$name: launcher failed"
  check_fresh "$name" "$work/$expected"
  [ "$(wc -l <"$work/$expected/rec.ini")" -eq 5 ] || fail "$name: not five sample entries"
  case $first_line in
    cp950) want=$first_line_cp950 ;;
    *) want=$first_line$'\r' ;;
  esac
  [ "$(head -1 "$work/$expected/rec.ini")" = "$want" ] ||
    fail "$name: first sample entry is $(head -1 "$work/$expected/rec.ini" | od -c | head -2)"
done <<'TABLE'
XDG_DATA_HOME set|/xdg||xdg/quotedesk|cp950
XDG_DATA_HOME unset|||home/.local/share/quotedesk|cp950
XDG_DATA_HOME relative, so ignored|relative/dir||home/.local/share/quotedesk|cp950
code page set to Big5|/xdg|BIG5|xdg/quotedesk|cp950
code page without the names: codes only|/xdg|ISO-8859-1|xdg/quotedesk|2330
unknown code page: codes only|/xdg|NO-SUCH-CODEPAGE|xdg/quotedesk|2330
TABLE

# Later runs never touch the folder: an edited watchlist stays as it is, and
# a quote log the user removed is not made again.
rm -rf "$work/home"; mkdir -p "$work/home"
data="$work/home/.local/share/quotedesk"
run HOME="$work/home" || fail "first run failed"
printf '1101\r\n' >"$data/rec.ini"
rm "$data/a.txt"
run HOME="$work/home" || fail "second run failed"
[ "$(cat "$data/rec.ini")" = $'1101\r' ] || fail "the second run changed the watchlist"
[ ! -e "$data/a.txt" ] || fail "the second run made the quote log again"
[ "$(sed -n 1p "$stub_log")" = "$data" ] || fail "second run not started in the data folder"

# Started through a link from elsewhere: the program next to the script runs.
mkdir -p "$work/elsewhere"
ln -s "$work/bin/quotedesk-start" "$work/elsewhere/qd"
rm -f "$stub_log"
env -i PATH="$PATH" STUB_LOG="$stub_log" HOME="$work/home" "$work/elsewhere/qd" ||
  fail "start through a link failed"
[ "$(sed -n 1p "$stub_log")" = "$data" ] || fail "start through a link did not run the program"

# Two first runs at once: one folder, whole, and both start the program.
rm -rf "$work/home"; mkdir -p "$work/home"
for i in 1 2 3 4; do
  env -i PATH="$PATH" STUB_LOG="$work/race$i.log" HOME="$work/home" "$work/bin/quotedesk-start" &
done
wait || fail "a launcher failed in a race"
for i in 1 2 3 4; do [ -f "$work/race$i.log" ] || fail "launcher $i did not start the program"; done
[ "$(stat -c %a "$data")" = 700 ] || fail "race: folder mode $(stat -c %a "$data")"
[ "$(head -1 "$data/rec.ini")" = "$first_line_cp950" ] || fail "race: watchlist not whole"
if ls -a "$work/home/.local/share" | grep -q '^\.quotedesk\.'; then fail "race: a scratch folder was left"; fi

# Errors: a clear line, status 1, and the program not started.
while IFS='|' read -r name setup message; do
  rm -rf "$work/home"; mkdir -p "$work/home"
  envs=("HOME=$work/home")
  case $setup in
    no-home) envs=() ;;
    relative-home) envs=("HOME=relative") ;;
    file) mkdir -p "$work/home/.local/share"; : >"$data" ;;
    no-program) mv "$work/bin/quotedesk" "$work/bin/quotedesk.away" ;;
    blocked) : >"$work/home/.local" ;;
  esac
  rc=0
  run "${envs[@]}" 2>"$work/err" || rc=$?
  [ -e "$work/bin/quotedesk.away" ] && mv "$work/bin/quotedesk.away" "$work/bin/quotedesk"
  [ $rc -eq 1 ] || fail "$name: status $rc, not 1"
  [ ! -e "$stub_log" ] || fail "$name: the program was started"
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q "^quotedesk-start: .*$message" "$work/err" ||
    fail "$name: message was: $(cat "$work/err")"
done <<'TABLE'
neither HOME nor XDG_DATA_HOME|no-home|neither XDG_DATA_HOME nor HOME
relative HOME|relative-home|neither XDG_DATA_HOME nor HOME
the data folder is a file|file|is not a folder
the program is missing|no-program|is missing
the folder cannot be made|blocked|cannot make
TABLE
echo "launcher: ok"
