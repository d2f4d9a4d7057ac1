#!/usr/bin/env bash
# Checks the layout of every C++ file; builds tovrik-board alone, without Qt or cpp-httplib;
# builds Tovrik with its tests and benchmarks in build-bench and runs every test there with
# CTest, then makes the Debian package there and checks it; then lints the production code with
# clang-tidy while building the tests again with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs them; last, each fuzz target for a short while on its seed corpus. Any compiler
# warning fails each of these builds (the ci-* presets of CMakePresets.json).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)
jobs=$(nproc)
"$top/tools/deps.sh"
cd "$top"

# Every C++ file as .clang-format lays it out; any difference fails the run before it builds.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror

# The board alone: its preset fails on any find of Qt, and nothing of it may look for cpp-httplib.
tools/build.sh ci-board
if grep -qi httplib build-board/CMakeCache.txt; then
  echo "test.sh: the board alone looks for cpp-httplib (build-board/CMakeCache.txt)" >&2
  exit 1
fi

# Built for /usr, as the package installs it, with the benchmarks so that they keep building.
tools/build.sh ci-bench
ctest --preset ci-bench -j "$jobs"
# Some tests hold only for a user who is not root (a file root may read anyway) and some only
# for root (private namespaces): as root, the suite runs once more as nobody. CTest reads the
# presets by their absolute path, so nobody must be able to enter every folder above them.
if [ "$(id -u)" -eq 0 ]; then
  if runuser -u nobody -- test -r "$top/CMakePresets.json" -a -x "$top/build-bench/app/tovrik"; then
    chown -R nobody build-bench/Testing
    runuser -u nobody -- ctest --preset ci-bench -j "$jobs"
  else
    echo "test.sh: the user nobody cannot reach $top, so the suite runs as root alone"
  fi
fi
tools/package.sh build-bench

# Any sanitizer report fails its test: errors stop the program, leaks make its exit status fail.
# Any clang-tidy finding (.clang-tidy) fails the build: lint rides along with the one build that
# is made anyway, instead of a build of its own.
tools/build.sh ci-asan
ctest --preset ci-asan -j "$jobs"

# The fuzz build needs only the core libraries and the fuzz targets.
tools/build.sh ci-fuzz
fuzz/run.sh build-fuzz 20
