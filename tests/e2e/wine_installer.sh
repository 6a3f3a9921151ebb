#!/usr/bin/env bash
# The Windows installer under Wine, as a user without administrator rights
# meets it: installed silently into the user's own programs folder with the
# Start menu entry "即時報價" and the uninstall entry; the entry's target,
# read from the shortcut, makes the data folder on the first start and starts
# the program there, which docks its icon and sends the first request; a
# second installation keeps the start at login chosen before; installer and
# uninstaller refuse while the program runs, and then the uninstaller removes
# the program, its entries and its login start, and leaves the data folder as
# it was. The portable zip beside the installer holds the same programs.
# Usage: wine_installer.sh LINUX-BIN SETUP-EXE
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/winelib.sh"
# The tests change into their scratch folder.
bin=$(readlink -f "$bin")
setup=$(readlink -f "$2")
command -v lnkinfo >/dev/null || fail "lnkinfo (liblnk-utils) is missing"

# As the program's users have it: Windows in Traditional Chinese (ANSI code
# page 950), and an account name in Chinese, so every folder of the
# profile has Chinese in its path. (Wine names the profile after $USER.)
export LANG=zh_TW.UTF-8 USER=王小明 LOGNAME=王小明
unset LC_ALL
start_desktop
start_wine
start_server
unset QUOTEDESK_LOG

local_app_data=$(unix_path "$(shell_folder 'Local AppData')")
appdata=$(unix_path "$(shell_folder AppData)")
[ "$(basename "$(dirname "$(dirname "$local_app_data")")")" = "$USER" ] ||
  fail "the profile is not named after $USER: $local_app_data"
[ -d "$local_app_data" ] || fail "no %LOCALAPPDATA% folder ($local_app_data)"
program_dir=$local_app_data/Programs/quotedesk
data=$local_app_data/quotedesk
menu_link="$appdata/Microsoft/Windows/Start Menu/Programs/即時報價.lnk"
login_link="$appdata/Microsoft/Windows/Start Menu/Programs/StartUp/即時報價.lnk"
uninst_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\quotedesk'
uninst() { reg_value "$uninst_key" "$1"; }
# link_field LINK NAME: a field of lnkinfo's account of a shortcut, whose
# local path is kept in the ANSI code page
link_field() { lnkinfo -c windows-950 "$1" 2>/dev/null | sed -nE "s/^\t$2\t*: (.*)$/\1/p"; }

# Silently, with the start at login asked for; as a plain user.
rc=0
timeout 60 "$wine" "$setup" /S /AUTOSTART >"$work/setup.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || fail "the installer exited with $rc"
for f in quotedesk.exe quotedesk-start.exe uninstall.exe; do
  [ -f "$program_dir/$f" ] || fail "$f is not in $program_dir"
done
[ -e "$data" ] && fail "the installer made the data folder; the first start does"
[ -f "$menu_link" ] || fail "no Start menu entry 即時報價"
target=$(link_field "$menu_link" 'Local path')
launcher=$(unix_path "$target")
[ "$launcher" -ef "$program_dir/quotedesk-start.exe" ] || fail "the Start menu entry runs $target"
icon=$(link_field "$menu_link" 'Icon location')
[ "$(unix_path "$icon")" -ef "$program_dir/quotedesk.exe" ] || fail "the entry's icon is $icon"
[ -f "$login_link" ] || fail "/AUTOSTART made no login entry"
[ "$(unix_path "$(link_field "$login_link" 'Local path')")" -ef "$launcher" ] ||
  fail "the login entry does not run the launcher"
[ "$(unix_path "$(uninst InstallLocation)")" -ef "$program_dir" ] ||
  fail "uninstall entry: InstallLocation is '$(uninst InstallLocation)'"
grep -qF 'uninstall.exe" /S' <<<"$(uninst QuietUninstallString)" ||
  fail "uninstall entry: QuietUninstallString is '$(uninst QuietUninstallString)'"
[ "$(uninst DisplayName)" = 即時報價 ] || fail "uninstall entry: DisplayName is '$(uninst DisplayName)'"
echo "installed: $target"

# Installed again without asking: the start at login chosen before stays.
timeout 60 "$wine" "$setup" /S >"$work/setup2.log" 2>&1 || fail "installing again failed"
[ -f "$login_link" ] || fail "installing again dropped the start at login"

# The portable zip holds exactly the programs the installer installed.
zip=${setup%-setup.exe}-win64.zip
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip" || fail "cannot unpack $zip"
(cd "$work/zip"/quotedesk-* && ls) >"$work/zip.txt" || fail "the zip has no quotedesk-VERSION folder"
(cd "$program_dir" && ls | grep -vx uninstall.exe) >"$work/installed.txt"
diff -u "$work/installed.txt" "$work/zip.txt" >&2 || fail "the zip holds other files than the installer"
while read -r f; do
  cmp -s "$program_dir/$f" "$work/zip"/quotedesk-*/"$f" || fail "$f differs between the zip and the installer"
done <"$work/zip.txt"

# Started as the Start menu starts it: the launcher ends at once.
rc=0
(cd / && timeout 30 "$wine" "$launcher") >"$work/launcher.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || fail "the launcher exited with $rc"
[ -d "$data" ] || fail "the first start made no data folder $data"
[ -f "$data/a.txt" ] && [ ! -s "$data/a.txt" ] || fail "no empty quote log in the data folder"
[ "$(od -An -tx1 -N13 "$data/rec.ini" | tr -d ' \n')" = 3233333020a578bf6eb9710d0a ] ||
  fail "rec.ini does not start with '2330 台積電' in CP950 and CR LF"
wait_for 30 has_main_window || fail "the installed program did not start"
wait_for 20 wine_tray_icon || fail "the installed program's icon did not dock"
wait_for 20 grep -qF 'GET /www/kline/blue_likea.cgi?=2330&&=2317&&=2454&&=2412&&=0050 ' \
  "$work/server.log" || { cat "$work/server.log" >&2; fail "no request for the sample watchlist"; }
# Its quote log is the data folder's, not e:\a.txt.
wait_for 20 grep -q $'\r$' "$data/a.txt" || fail "the program did not write its data folder's quote log"
echo "first request and quote log line from the installed program"

# While it runs, the installer and the uninstaller stop and leaves everything in place. (Run
# in place, "_?=", it works in the foreground and its exit code tells.)
rc=0
timeout 60 "$wine" "$setup" /S >"$work/setup3.log" 2>&1 || rc=$?
[ $rc -ne 0 ] || fail "the installer reported success while the program ran"
rc=0
timeout 60 "$wine" "$program_dir/uninstall.exe" /S "_?=$(uninst InstallLocation)" \
  >"$work/uninstall1.log" 2>&1 || rc=$?
[ $rc -ne 0 ] || fail "the uninstaller reported success while the program ran"
for f in quotedesk.exe quotedesk-start.exe uninstall.exe; do
  [ -f "$program_dir/$f" ] || fail "$f went while the program ran"
done
[ -f "$menu_link" ] && [ -f "$login_link" ] || fail "the entries went while the program ran"
has_main_window || fail "the uninstaller ended the program"

timeout 30 "$wine" taskkill /f /im quotedesk.exe >/dev/null 2>&1 || true
wait_for 15 bash -c '! xdotool search --classname "^quotedesk\.exe\$" >/dev/null 2>&1' ||
  fail "the program did not end"
cp -a "$data" "$work/data-before"

# The uninstaller copies itself aside and returns; the copy does the work.
"$wine" "$program_dir/uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "the uninstaller failed"
wait_for 30 bash -c "[ ! -e '$program_dir' ]" ||
  { ls -la "$program_dir" >&2; fail "the program folder is still there"; }
[ ! -e "$menu_link" ] || fail "the Start menu entry is still there"
[ ! -e "$login_link" ] || fail "the login entry is still there"
[ -z "$(uninst UninstallString)" ] || fail "the uninstall entry is still there"
diff -r "$work/data-before" "$data" || fail "the uninstaller changed the data folder"
[ -f "$data/rec.ini" ] && [ -f "$data/a.txt" ] || fail "the data folder lost its files"
echo "e2e Windows installer under Wine: ok"
