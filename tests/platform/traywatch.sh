#!/usr/bin/env bash
# Runs the tray watch test on a virtual X server of its own, no window manager,
# and a session bus of its own for the StatusNotifierWatcher double.
if [ -z "${QD_OWN_SESSION_BUS:-}" ]; then
  command -v dbus-run-session >/dev/null ||
    { echo "FAIL: no dbus-run-session (package dbus-daemon)" >&2; exit 1; }
  QD_OWN_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/../e2e/lib.sh"
start_xserver
QT_QPA_PLATFORM=xcb "$bin/test_traywatch"
