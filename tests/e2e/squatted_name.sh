#!/usr/bin/env bash
# Another local user against the single-instance name. A process of another
# uid holds the name first (the abstract one that a copy without a private
# runtime folder uses) and tries to make the socket file in the runtime folder;
# later it posts a wake-up as a second start would. It must neither stop the
# program nor hear from it, and nothing it sends is acted on.
source "$(dirname "$0")/lib.sh"
script="$(cd "$(dirname "$0")" && pwd)/squatter.py"
# A uid that no account has: another user as far as the kernel is concerned,
# made for this test and gone with it.
other=$((40000 + $$ % 20000))
while getent passwd "$other" >/dev/null; do other=$((other + 1)); done
if ! setpriv --reuid="$other" --regid="$other" --clear-groups true 2>/dev/null; then
  [ "${CI:-}" = true ] && fail "cannot run a process as another uid (setpriv needs root)"
  echo "skipped: cannot run a process as another uid (setpriv needs root)" >&2
  exit 77
fi

# as_other ARGS...: runs the squatter as that uid (the script comes on stdin,
# so the checkout need not be readable to it); run it in a subshell or the
# background, as it takes the shell's place
as_other() {
  exec setpriv --reuid="$other" --regid="$other" --clear-groups --inh-caps=-all \
    /usr/bin/python3 - "$@" <"$script"
}
# start_squatter: holds the names; its output in $work/squatter.log
start_squatter() {
  : >"$work/squatter.log"
  as_other hold "quotedesk-$(id -un)" "$XDG_RUNTIME_DIR/quotedesk" >"$work/squatter.log" 2>&1 &
  squatter_pid=$!
  pids+=($squatter_pid)
  wait_for 10 grep -qx held "$work/squatter.log" ||
    fail "the squatter did not start: $(cat "$work/squatter.log")"
}
heard() { grep -E '^bytes [1-9]' "$work/squatter.log"; }
second_start() { timeout 10 "$bin/quotedesk" >>"$work/second.log" 2>&1; }

start_desktop
start_server
cd "$work"
printf '2330\r\n' >rec.ini
private_runtime=$XDG_RUNTIME_DIR

# 1. The usual session, with a private runtime folder: the squatter can
# neither make the name there nor reach it, and the program works as ever.
start_squatter
grep -qx 'file refused' "$work/squatter.log" ||
  fail "another user could make a socket in the runtime folder: $(cat "$work/squatter.log")"
start_quotedesk
wait_for 15 has_main_window || fail "the program did not start with the name squatted"
win=$(main_window)
wait_for 10 tray_icon || fail "no tray icon with the name squatted"
second_start || fail "a second start did not end with 0"
wait_for 10 viewable "$win" || fail "a second start did not bring the window up"
[ "$( (as_other send "$XDG_RUNTIME_DIR/quotedesk"))" != sent ] ||
  fail "another user reached the socket in the runtime folder"
grep -qx connection "$work/squatter.log" && fail "the program connected to the squatter"
kill "$first"
wait "$first" 2>/dev/null || true

# 2. No private runtime folder: the name is the abstract one, which the
# squatter holds. The program runs all the same, says so once, and sends it
# nothing; a second start cannot find it and runs a copy of its own.
unset XDG_RUNTIME_DIR
start_quotedesk
wait_for 15 has_main_window || fail "the program did not start with its abstract name squatted"
wait_for 10 tray_icon || fail "no tray icon with the abstract name squatted"
wait_for 5 grep -q 'another user holds the name' "$work/first.log" ||
  fail "the program did not say that its name is held: $(cat "$work/first.log")"
kill -0 "$first" 2>/dev/null || fail "the program ended"
sleep 2.5  # the squatter gives each peer 2 s to talk
heard && fail "the squatter received bytes: $(cat "$work/squatter.log")"
rc=0
timeout 3 "$bin/quotedesk" >"$work/third.log" 2>&1 || rc=$?
[ $rc -eq 124 ] || fail "a second start with the name squatted ended with $rc instead of running"
kill "$first" "$squatter_pid"
wait "$first" "$squatter_pid" 2>/dev/null || true

# 3. The abstract name is the program's own: another user's wake-up is not
# read, while the user's own second start still works.
start_quotedesk
wait_for 15 has_main_window || fail "the program did not start on its abstract name"
win=$(main_window)
wait_for 10 tray_icon || fail "no tray icon on the abstract name"
[ "$( (as_other send "quotedesk-$(id -un)"))" = sent ] || fail "the other user could not even connect"
sleep 1
viewable "$win" && fail "another user's wake-up brought the window up"
kill -0 "$first" 2>/dev/null || fail "another user's wake-up ended the program"
second_start || fail "a second start did not end with 0 on the abstract name"
wait_for 10 viewable "$win" || fail "the user's own second start did not bring the window up"
export XDG_RUNTIME_DIR=$private_runtime
echo "e2e squatted single-instance name: ok"
