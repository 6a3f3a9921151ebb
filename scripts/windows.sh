#!/usr/bin/env bash
# Builds the Windows program here, from nothing, and packs it: installs what
# is missing, builds Qt and gumbo for mingw-w64 once into the cache
# (scripts/build-deps.sh), cross-builds the programs in build-win/ and leaves
#   build-win/package/quotedesk-VERSION-setup.exe   the installer
#   build-win/package/quotedesk-VERSION-win64.zip   the portable zip
# scripts/test.sh does the same and then tests them under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# shellcheck source=scripts/lib.sh
. "$top/scripts/lib.sh"

./scripts/install-deps.sh test
qd_deps windows
qd_configure_windows build-win "-DQD_WERROR=${QD_WERROR:-ON}"
cmake --build build-win -j "$(nproc)" --target installer
ls -l build-win/package
