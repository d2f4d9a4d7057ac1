#!/usr/bin/env bash
# Checks the layout of every C++ file; builds Tovrik and runs every test with CTest, then makes the
# Debian package and checks it; then lints the production code with clang-tidy while building the
# tests again with AddressSanitizer and UndefinedBehaviorSanitizer, and runs them; last, each fuzz
# target for a short while on its seed corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/tools/deps.sh"

# Every C++ file as .clang-format lays it out; any difference fails the run before it builds.
git -C "$top" ls-files -z '*.cpp' '*.h' | (cd "$top" && xargs -0 clang-format-14 --dry-run -Werror)

# Built for /usr, as the package installs it.
"$top/tools/build.sh" "$top/build" -DCMAKE_INSTALL_PREFIX=/usr
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"
"$top/tools/package.sh" "$top/build"

# Any sanitizer report fails its test: errors stop the program, leaks make its exit status fail.
# Any clang-tidy finding (.clang-tidy) fails the build: lint rides along with the one build that
# is made anyway, instead of a build of its own.
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
"$top/tools/build.sh" "$top/build-asan" -DTOVRIK_BENCH=OFF -DTOVRIK_CLANG_TIDY=ON \
  "-DCMAKE_CXX_FLAGS=$sanitizers"
ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs"

# The fuzz build needs only the core libraries and the fuzz targets.
cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DTOVRIK_FUZZ=ON -DTOVRIK_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build-fuzz" --target fuzzers -j "$jobs"
"$top/fuzz/run.sh" "$top/build-fuzz" 20
