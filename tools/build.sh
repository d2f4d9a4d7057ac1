#!/usr/bin/env bash
# Configures one preset of CMakePresets.json (default, bench, asan, fuzz, board, each in its own
# folder: build, build-bench, build-asan, build-fuzz, build-board; ci-* as tools/test.sh builds
# them) and builds it with every core: build.sh PRESET [extra cmake arguments].
set -euo pipefail
preset=$1; shift
cd "$(dirname "$0")/.."
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
