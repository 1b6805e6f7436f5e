#!/usr/bin/env bash
# Runs every test: the warnings-as-errors build with all tests (real-host and window tests included),
# the same tests again under AddressSanitizer and UndefinedBehaviorSanitizer, the tests that run
# threads under ThreadSanitizer, the 32-bit x86 build's tests under qemu-i386, the formatting check
# and the include check of every layer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

scripts/install-deps.sh --tests

echo "== layering: each layer includes only what scripts/include-table.txt allows it"
python3 scripts/check-includes.py

echo "== formatting"
mapfile -t sources < <(git ls-files '*.h' '*.cpp' '*.hpp' '*.cc')
if [ ${#sources[@]} -gt 0 ]; then
    clang-format --dry-run -Werror "${sources[@]}"
fi

echo "== build (warnings as errors)"
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQFB_WERROR=ON \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build/ci -j "$jobs"

echo "== static analysis (clang-tidy, product sources)"
git ls-files 'engine/*.cpp' 'plugin/*.cpp' 'platform/*.cpp' 'editor/*.cpp' 'resources/*.cpp' 'au/*.cpp' \
    'rtas/*.cpp' 'tools/*.cpp' | xargs -P "$jobs" -n 4 clang-tidy -p build/ci --quiet --warnings-as-errors='*'

echo "== build (address and undefined-behaviour sanitizers)"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQFB_WERROR=ON -DQFB_SANITIZE=ON \
    -DQFB_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"

echo "== tests under the sanitizers (real-host tests excluded: a foreign host cannot load them)"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" -LE realhost --timeout 600)

echo "== build (thread sanitizer, the test programs that run threads)"
# A build of its own: ThreadSanitizer cannot share one with AddressSanitizer.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQFB_WERROR=ON -DQFB_SANITIZE_THREAD=ON \
    -DQFB_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target thread-tests

echo "== tests that run threads, under the thread sanitizer (label threads)"
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --output-on-failure -j "$jobs" -L threads --no-tests=error --timeout 600)

echo "== tests"
(cd build/ci && ctest --output-on-failure -j "$jobs" --timeout 900)

echo "== 32-bit x86 build (no editor, no tools) and its tests under qemu-i386"
cmake -S . -B build/m32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQFB_WERROR=ON -DQFB_EDITOR=OFF -DQFB_BUILD_TOOLS=OFF \
    -DQFB_BUILD_BENCH=OFF -DQFB_GTEST_SOURCE_DIR=/usr/src/googletest >/dev/null
cmake --build build/m32 -j "$jobs"
(cd build/m32 && ctest --output-on-failure -j "$jobs" --timeout 900)
