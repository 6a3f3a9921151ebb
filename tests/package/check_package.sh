#!/usr/bin/env bash
# Checks the Debian package as a new user would meet it: its file list and
# dependencies, lintian, the menu entry and the icons; then unpacks it into a
# scratch root and runs the installed launcher there on a virtual desktop
# with icewm: first-run files made once and kept, the eyes in the tray, a
# second start brings up the window.
# Usage: check_package.sh DEB
deb=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
# The shared end-to-end steps use the installed programs.
source "$here/../e2e/lib.sh" "$root/usr/bin"
trap 'cleanup; rm -rf "$root"' EXIT

need() {
  command -v "$1" >/dev/null && return 0
  if [ "${CI:-}" = true ]; then fail "$1 is missing"; fi
  echo "SKIP: $1 is missing" >&2
  exit 0
}
for tool in dpkg-deb lintian desktop-file-validate identify Xvfb icewm xdotool; do need "$tool"; done

# Exactly these files, nothing else (no tests, no build leftovers).
sizes="16 22 24 32 48 64 128 256"
{
  printf '%s\n' usr/bin/quotedesk usr/bin/quotedesk-start usr/bin/quoteprobe usr/bin/quoteserver \
    usr/share/applications/quotedesk.desktop \
    usr/share/doc/quotedesk/changelog.gz usr/share/doc/quotedesk/copyright \
    usr/share/man/man1/quotedesk.1.gz usr/share/man/man1/quotedesk-start.1.gz \
    usr/share/man/man1/quoteprobe.1.gz usr/share/man/man1/quoteserver.1.gz
  for s in $sizes; do echo "usr/share/icons/hicolor/${s}x$s/apps/quotedesk.png"; done
} | sort >"$work/want.txt"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '/$' | sort >"$work/have.txt"
diff -u "$work/want.txt" "$work/have.txt" >&2 || fail "the package's file list differs"

depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libqt6widgets6 libqt6network6 qt6-qpa-plugins; do
  grep -qE "(^|, )$d( |,|$)" <<<"$depends" || fail "no dependency on $d: $depends"
done
[ -n "$(dpkg-deb -f "$deb" Section)" ] || fail "no section"

lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 ||
  { cat "$work/lintian.txt" >&2; fail "lintian found errors"; }
echo "lintian: no errors"; cat "$work/lintian.txt"

dpkg-deb -x "$deb" "$root"
desktop=$root/usr/share/applications/quotedesk.desktop
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Name)" = "即時報價" ] || fail "menu name is $(entry Name)"
[ -n "$(entry GenericName)" ] || fail "no generic name"
grep -qx 'Categories=Office;Finance;' "$desktop" || fail "categories are $(entry Categories)"
[ -x "$root/usr/bin/$(entry Exec)" ] || fail "the entry runs $(entry Exec), which is not installed"
for s in $sizes; do
  icon=$root/usr/share/icons/hicolor/${s}x$s/apps/$(entry Icon).png
  [ "$(identify -format %wx%h "$icon")" = "${s}x$s" ] || fail "icon $icon is not ${s}x$s"
done

# The installed launcher on a desktop, with a fresh data folder.
start_desktop
start_server
export XDG_DATA_HOME="$work/data"
unset QUOTEDESK_LOG
data=$XDG_DATA_HOME/quotedesk
cd "$work"
"$root/usr/bin/quotedesk-start" >"$work/first.log" 2>&1 &
first=$!
pids+=($first)

wait_for 10 test -f "$data/rec.ini" || fail "the first run made no watchlist"
[ -f "$data/a.txt" ] || fail "the first run made no quote log"
wait_for 15 has_main_window || fail "main window was not created: $(cat "$work/first.log")"
win=$(main_window)
wait_for 10 tray_icon || fail "no tray icon"
viewable "$win" && fail "the window is shown at start"
# The sample watchlist is what it asks for, from the data folder.
wait_for 10 grep -qF 'GET /www/kline/blue_likea.cgi?=2330&&=2317&&=2454&&=2412&&=0050 ' \
  "$work/server.log" || fail "no request for the sample watchlist: $(cat "$work/server.log")"

# The user edits the watchlist; the second start wakes the first copy and
# leaves the files alone.
printf '2330\r\n' >"$data/rec.ini"
timeout 10 "$root/usr/bin/quotedesk-start" || fail "the second start failed"
wait_for 10 viewable "$win" || fail "a second start did not bring the window up"
[ "$(cat "$data/rec.ini")" = $'2330\r' ] || fail "the second start changed the watchlist"
[ -f "$data/a.txt" ] || fail "the quote log went away"
kill -0 "$first" || fail "the first copy ended"
echo "package: ok"
