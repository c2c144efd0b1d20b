#!/usr/bin/env bash
# Installs what building needs, builds the library and the tool in build/demo, and runs the tool
# on the bundled sample: lists its blank pages, writes a copy without them and a review report.
# Afterwards `cmake --install build/demo --prefix DIR` installs both (see README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DLEAFSIFT_TESTS=OFF -DLEAFSIFT_BENCH=OFF
cmake --build build/demo -j"$(nproc)" --target leafsift leafsift_tool
build/demo/leafsift detect examples/sample.pdf
build/demo/leafsift remove examples/sample.pdf build/demo/sample-without-blanks.pdf
echo "wrote build/demo/sample-without-blanks.pdf"
build/demo/leafsift report -o build/demo/sample-report.html examples/sample.pdf
echo "wrote build/demo/sample-report.html (open it in a browser to review the verdicts)"
