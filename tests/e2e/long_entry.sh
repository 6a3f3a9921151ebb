#!/usr/bin/env bash
# A watchlist entry of 10 MB, which the file reader admits: the main window
# shows it and the editor shows and edits the list holding it, and through it
# all both windows answer the window manager's ping within two seconds, as
# the X server sees it. The entry comes back from the file whole.
source "$(dirname "$0")/lib.sh"

start_desktop
start_server

cd "$work"
{
  printf '2330 '
  head -c "${LONG_ENTRY_BYTES:-$((10 * 1024 * 1024))}" /dev/zero | tr '\0' 'x'
  printf '\r\n2317\r\n'
} > rec.ini
cp rec.ini rec.before
start_quotedesk
wait_for 15 has_main_window || fail "main window was not created"
win=$(main_window)

# responsive WINDOW WHAT: the window answers pings for two seconds, each
# within two seconds
responsive() {
  local i ms
  for i in 1 2 3 4; do
    ms=$("$bin/wm_ping" "$1" 2000) || fail "$2: no answer to a ping within 2 s ($ms)"
    echo "$2: ping answered in $ms ms"
    sleep 0.5
  done
}

timeout 10 "$bin/quotedesk" || fail "second copy failed"
wait_for 10 viewable "$win" || fail "main window was not shown by the second start"
responsive "$win" "main window shown"

# The editor, from the menu.
open_editor_from_menu
dlg=$(editor)
responsive "$dlg" "editor open"

# The long entry selected, then a new one typed and added, and confirmed.
xdotool mousemove --window "$dlg" $(editor_at 260 22) click 1
responsive "$dlg" "long entry selected"
import -window "$dlg" "$work/editor.png" 2>/dev/null || true
[ -z "${E2E_LONG_SHOT:-}" ] || cp "$work/editor.png" "$E2E_LONG_SHOT"
xdotool mousemove --window "$dlg" $(editor_at 70 75) click 1
xdotool type --delay 100 '2603'
xdotool mousemove --window "$dlg" $(editor_at 176 36) click 1
responsive "$dlg" "entry added"
xdotool mousemove --window "$dlg" $(editor_at 48 144) click 1
wait_for 10 no_editor || fail "confirming did not close the editor"
responsive "$win" "main window reloaded"

# The file holds the long entry whole, then the others.
{ cat rec.before; printf '2603\r\n'; } | cmp -s - rec.ini ||
  fail "rec.ini after the edit is not the old list and the new entry ($(stat -c %s rec.ini) bytes)"
echo "e2e long entry: ok"
