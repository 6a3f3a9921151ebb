#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the unit,
# widget and end-to-end tests, the parsing and file tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a
# bounded time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)

./scripts/install-deps.sh

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -LE fuzz

echo "== package (.deb: contents, lintian, installed launcher on a desktop)"
rm -rf build/package
(cd build && cpack -G DEB -B package >/dev/null)
bash tests/e2e/isolated.sh bash tests/package/check_package.sh build/package/quotedesk_*.deb

echo "== sanitizers (ASan, UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQD_GUI=OFF -DQD_SANITIZE=ON \
  -DQD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== fuzz targets"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQD_GUI=OFF -DQD_FUZZ=ON -DQD_BENCH=OFF "-DQD_FUZZ_SECONDS=${QD_FUZZ_SECONDS:-30}" >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_splittags fuzz_tabletogrid
ctest --test-dir build-fuzz --output-on-failure -L fuzz
