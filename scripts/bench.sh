#!/usr/bin/env bash
# Builds the benchmarks (optimised) and runs each inside the loopback-only network namespace.
# Each prints its measurement beside a bare baseline from the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMI_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)"
for b in build/bench/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  scripts/netns.sh "$b" "$@"
done
