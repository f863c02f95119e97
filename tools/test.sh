#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build (all tests), the unit tests
# under AddressSanitizer+UndefinedBehaviorSanitizer, the task framework under ThreadSanitizer, and the
# fuzz targets for a bounded time each.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)
[ "$(id -u)" = 0 ] || { echo "the tests need root (private network and mount namespaces)"; exit 1; }

bash tools/setup.sh

step() { echo; echo "=== $* ($(date +%T))"; }

step "build"
bash tools/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "all tests"
(cd build && ctest -j "$jobs" --output-on-failure --timeout 600)

has_target() { cmake --build "$1" --target help | grep -q "^$2:"; }

step "address+undefined sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=address,undefined -DKX_BENCH=OFF >/dev/null
if has_target build-asan unit_tests; then
    cmake --build build-asan -j "$jobs" --target unit_tests
    step "unit tests under address+undefined sanitizer"
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest -j "$jobs" -L unit --output-on-failure --timeout 900)
fi

step "thread sanitizer build"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=thread -DKX_BENCH=OFF >/dev/null
if has_target build-tsan tsan_tests; then
    cmake --build build-tsan -j "$jobs" --target tsan_tests
    step "task framework under thread sanitizer"
    (cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest -j "$jobs" -L tsan --output-on-failure --timeout 900)
fi

step "fuzz build (clang)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKX_FUZZ=ON -DKX_SANITIZE=address,undefined -DKX_BENCH=OFF -DKX_WERROR=OFF >/dev/null
if has_target build-fuzz fuzzers; then
    cmake --build build-fuzz -j "$jobs" --target fuzzers
    step "fuzzing"
    bash tools/fuzz.sh build-fuzz "${KX_FUZZ_SECONDS:-60}"
fi
step "all passed"
