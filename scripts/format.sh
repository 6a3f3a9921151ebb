#!/usr/bin/env bash
# Applies the committed .clang-format to every C++ file of the tree; the
# format check of scripts/test.sh then passes.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format -i
