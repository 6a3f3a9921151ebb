#!/usr/bin/env bash
# Runs the slide frames test on a virtual desktop of its own: Xvfb with icewm,
# whose taskbar makes the work area smaller than the screen.
source "$(dirname "$0")/../e2e/lib.sh"
start_desktop
QT_QPA_PLATFORM=xcb "$bin/test_slideframes"
