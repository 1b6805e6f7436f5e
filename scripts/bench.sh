#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them; extra arguments go to Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQFB_BUILD_TESTS=OFF -DQFB_BUILD_BENCH=ON \
    >/dev/null
cmake --build build/release -j "$(nproc)"
for b in build/release/bench/*_bench; do
    [ -x "$b" ] && "$b" "$@"
done
