#!/usr/bin/env bash
# Builds the Windows program here, from nothing, and packs it: installs what
# is missing, cross-builds the programs with scripts/build-win.sh (which
# builds Qt and gumbo for mingw-w64 into the cache the first time) and
# leaves
#   build-win/package/quotedesk-VERSION-setup.exe   the installer
#   build-win/package/quotedesk-VERSION-win64.zip   the portable zip
# scripts/test.sh does the same and then tests them under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

./scripts/install-deps.sh test
./scripts/build-win.sh "-DQD_WERROR=${QD_WERROR:-ON}"
cmake --build build-win -j "${QD_JOBS:-$(nproc)}" --target installer
ls -l build-win/package
