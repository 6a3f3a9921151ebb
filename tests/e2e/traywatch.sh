#!/usr/bin/env bash
# Runs the tray watch test on a virtual X server of its own, no window manager.
source "$(dirname "$0")/lib.sh"
start_xserver
QT_QPA_PLATFORM=xcb "$bin/test_traywatch"
