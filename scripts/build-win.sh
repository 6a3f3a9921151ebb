#!/usr/bin/env bash
# Builds the Windows program here: quotedesk.exe, quoteprobe.exe and the
# tests, cross-built with Debian's mingw-w64 against Qt and gumbo built from
# Debian's sources (scripts/build-deps.sh, cached in ~/.cache/quotedesk; the
# first run builds them, see the README), into build-win/bin:
#   scripts/build-win.sh [CMAKE-ARGS...]
# The tests run under Wine with `ctest --test-dir build-win` (scripts/test.sh
# does that with a Wine prefix of its own).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=${QD_JOBS:-$(nproc)}

# shellcheck source=scripts/lib.sh
. "$top/scripts/lib.sh"

qd_deps windows
# The demo quote server is not part of it (its gateway needs OpenSSL, which
# Debian has no mingw-w64 build of); the tests' own HTTP servers take
# cpp-httplib's header.
qd_configure build-win -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQD_CORE_ONLY=OFF -DQD_SERVER=OFF -DQD_BENCH=OFF \
  -DQD_MINGW_PREFIXES="$QD_QT_WIN;$QD_GUMBO_WIN" -DQD_GUMBO_ROOT="$QD_GUMBO_WIN" \
  -DQD_HTTPLIB_INCLUDE="$QD_HTTPLIB_WIN/include" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@"
cmake --build build-win -j "$jobs"
