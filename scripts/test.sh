#!/usr/bin/env bash
# Installs, builds and runs every test twice: in a normal build, and under AddressSanitizer
# with UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs="$(nproc)"
# The review report's browser test drives Chromium through puppeteer-core, from the npm
# registry as the lock file pins it; without node the test skips.
if command -v npm >/dev/null 2>&1; then
  (cd tests/tools/browser && npm ci --no-audit --no-fund)
fi
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DLEAFSIFT_SANITIZE=ON -DLEAFSIFT_BENCH=OFF
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"
scripts/leak-check.sh build/asan
