#!/usr/bin/env bash
# Builds Tovrik and runs every test with CTest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
"$top/tools/build.sh" "$top/build"
ctest --test-dir "$top/build" --output-on-failure -j "$(nproc)"
