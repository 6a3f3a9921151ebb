#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the unit,
# widget and end-to-end tests, the parsing and file tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the Qt code and its
# tests under both, and the fuzz targets for a bounded time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)

./scripts/install-deps.sh

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -LE fuzz

echo "== sanitizers (ASan, UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQD_GUI=OFF -DQD_SANITIZE=ON \
  -DQD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== sanitizers on the Qt code (ASan, UBSan; Qt itself as it is)"
# Our own code instrumented: the page loader with its dropped replies and
# pool-thread parses, single instance, the tray icon, the forms. The
# hostile-server test reads the process's resident size, which the
# sanitizers' shadow memory inflates; it runs in the plain build above.
cmake -S . -B build-asan-qt -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQD_GUI=ON -DQD_SANITIZE=ON \
  -DQD_BENCH=OFF >/dev/null
cmake --build build-asan-qt -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan-qt --output-on-failure -j "$jobs" -LE 'e2e|fuzz' -E '^hostile_test$'

echo "== fuzz targets"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQD_GUI=OFF -DQD_FUZZ=ON -DQD_BENCH=OFF "-DQD_FUZZ_SECONDS=${QD_FUZZ_SECONDS:-30}" >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_splittags fuzz_tabletogrid
ctest --test-dir build-fuzz --output-on-failure -L fuzz
