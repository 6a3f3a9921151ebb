# Wine for the end-to-end tests of the Windows build, sourced after lib.sh;
# the test sets winbin to the Windows programs' folder. Each test gets a Wine
# prefix of its own in its scratch folder: its wineserver and its explorer
# (which docks the programs' tray icons into icewm's tray) then serve this
# test's display and network namespace alone, and nothing of it is left
# running afterwards.
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# Wine names a program's X windows after its executable.
app_class='quotedesk\.exe'

# start_wine: a fresh prefix; no Mono or Gecko installer prompts
start_wine() {
  export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  trap 'stop_wine; cleanup' EXIT
  "$wine" wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed (log in $work/wineboot.log)"
}

stop_wine() { "$wineserver" -k 2>/dev/null || true; }

# unix_path WINDOWS-PATH, windows_path UNIX-PATH
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# reg_value KEY NAME: a value in the registry, from the key exported as
# Windows writes it (UTF-16), so that names in any script come through as
# they are (a console would put "?" for what its code page lacks)
reg_value() {
  rm -f "$work/export.reg"
  "$wine" reg export "$1" "$(windows_path "$work/export.reg")" /y >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r' |
    sed -n "s/^\"$2\"=\"\(.*\)\"\$/\1/p" | sed 's/\\\(["\\]\)/\1/g'
}

# shell_folder NAME: a folder of the user's profile ("Local AppData", "AppData")
shell_folder() { reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' "$1"; }

# wine_tray_icons: the ids of the icons Wine's explorer has docked into
# icewm's tray (where Wine shows its programs' notification-area icons)
wine_tray_icons() {
  xwininfo -root -tree 2>/dev/null | grep -A2 '"YXTrayEmbedder"' |
    sed -nE 's/^ *(0x[0-9a-f]+) .*\("explorer.exe" "explorer.exe"\) +([0-9]|[1-5][0-9])x([0-9]|[1-5][0-9])\+.*/\1/p'
}

# wine_tray_icon: one docked icon is shown and drawn (not a blank square)
wine_tray_icon() {
  local id
  id=$(wine_tray_icons | head -1)
  [ -n "$id" ] && viewable "$id" || return 1
  import -window "$id" "$work/trayicon.png" 2>/dev/null || return 1
  [ "$(identify -format '%k' "$work/trayicon.png" 2>/dev/null)" -gt 2 ]
}

no_wine_tray_icon() { [ -z "$(wine_tray_icons)" ]; }
