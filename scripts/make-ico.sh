#!/usr/bin/env bash
# Remakes dist/windows/quotedesk.ico, the Windows program's icon, from the
# icons the program's own code draws (a Linux build's icons/hicolor). The
# file is kept in the tree because a cross build cannot run the drawing
# program it builds:
#   scripts/make-ico.sh [BUILD-DIR]    (default build-test)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-test}
cmake --build "$build" --target quotedesk_icon_files
icons=$build/icons/hicolor
convert "$icons"/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/quotedesk.png \
  "$top/dist/windows/quotedesk.ico"
