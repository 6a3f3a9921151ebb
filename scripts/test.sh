#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the format
# check, the unit, widget and end-to-end tests, the parsing and file tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the Qt
# code and its tests under both, the fuzz targets for a bounded time, and the
# program built for Windows with its tests under Wine. Every build treats warnings as errors (QD_WERROR=OFF to relax).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=${QD_JOBS:-$(nproc)}
werror=-DQD_WERROR=${QD_WERROR:-ON}

# shellcheck source=scripts/lib.sh
. "$top/scripts/lib.sh"

./scripts/install-deps.sh test
# gumbo and, for the Windows stage, Qt for mingw-w64, from Debian's sources:
# built once into ~/.cache/quotedesk (the first time costs minutes, see the
# README), then taken from there.
qd_deps windows
qd_deps linux
gumbo=-DQD_GUMBO_ROOT="$QD_GUMBO_LINUX"

echo "== format (clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -1))"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git -C "$top" ls-files -- '*.cpp' '*.h')
else
  mapfile -t sources < <(find app bench fuzz notify page platform quotes server tests tools \
    watchlist -name '*.cpp' -o -name '*.h' 2>/dev/null)
fi
clang-format --dry-run -Werror "${sources[@]}"

echo "== build and test"
qd_configure build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo "$werror" "$gumbo"
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs" -LE fuzz

echo "== package (.deb: contents, lintian, installed launcher on a desktop)"
rm -rf build-test/package
(cd build-test && cpack -G DEB -B package >/dev/null)
bash tests/e2e/isolated.sh bash tests/package/check_package.sh build-test/package/quotedesk_*.deb

echo "== sanitizers (ASan, UBSan)"
qd_configure build-asan -DCMAKE_BUILD_TYPE=Debug -DQD_GUI=OFF -DQD_SANITIZE=ON -DQD_BENCH=OFF \
  "$werror" "$gumbo"
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== sanitizers on the Qt code (ASan, UBSan; Qt itself as it is)"
# Our own code instrumented: the page loader with its dropped replies and
# pool-thread parses, single instance, the tray icon, the forms. The
# hostile-server test reads the process's resident size, which the
# sanitizers' shadow memory inflates; it runs in the plain build above.
qd_configure build-asan-qt -DCMAKE_BUILD_TYPE=Debug -DQD_GUI=ON -DQD_SANITIZE=ON -DQD_BENCH=OFF \
  "$werror" "$gumbo"
cmake --build build-asan-qt -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan-qt --output-on-failure -j "$jobs" -LE 'e2e|fuzz' -E '^test_browser_hostile$'

echo "== fuzz targets"
CC=clang CXX=clang++ qd_configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQD_GUI=OFF -DQD_FUZZ=ON -DQD_BENCH=OFF "-DQD_FUZZ_SECONDS=${QD_FUZZ_SECONDS:-30}" "$werror" "$gumbo"
cmake --build build-fuzz -j "$jobs" --target fuzz_splittags fuzz_tabletogrid fuzz_serverinput
ctest --test-dir build-fuzz --output-on-failure -L fuzz

echo "== Windows: the program cross-built with mingw-w64, its tests and quoteprobe under Wine"
windows_start=$SECONDS
QD_JOBS=$jobs ./scripts/build-win.sh "$werror"
# A Wine prefix of the build's own; no Mono or Gecko installer prompts, and
# one wine server kept up for all the tests instead of one per test.
export WINEPREFIX="$top/build-win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
mkdir -p "$WINEPREFIX"
# Fails only when a server already runs for this prefix (one left by an
# interrupted run), which then serves the tests just as well.
"$wineserver" -p || true
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" wineboot -i >/dev/null 2>&1
ctest --test-dir build-win --output-on-failure -j "$jobs"
windows_tests=$(ctest --test-dir build-win -N | sed -n 's/^Total Tests: //p')
echo "Windows: $windows_tests tests run under Wine, stage took $((SECONDS - windows_start)) s"

echo "== Windows: installer and portable zip, end to end under Wine"
# The Linux demo server and quoteprobe of build-test serve and check the
# Windows program; each run has a desktop, a network namespace and a Wine
# prefix of its own.
cmake --build build-win -j "$jobs" --target installer
ls -l build-win/package
for lang in zh_TW.UTF-8 C.UTF-8; do
  LANG=$lang bash tests/e2e/isolated.sh bash tests/e2e/wine_ticker.sh build-test/bin build-win/bin
done
bash tests/e2e/isolated.sh bash tests/e2e/wine_installer.sh build-test/bin \
  build-win/package/quotedesk-*-setup.exe
