#!/usr/bin/env bash
# Builds the libFuzzer targets in an optimised clang tree and fuzzes each for the given seconds
# (default 60), starting from its seed corpus. Usage: fuzz.sh [seconds] [target-name]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
only=${2:-}
scripts/deps.sh  # with clang and the fuzzer runtime that matches it
# Only the fuzz targets and the libraries they link are built: none of them needs the window.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMI_FUZZ=ON \
  -DLUMI_BENCH=OFF -DLUMI_PROGRAMS=OFF -DLUMI_GUI=OFF -DLUMI_TEST_AREAS=none >/dev/null
targets=$(ninja -C build/fuzz -t targets all | sed -n 's/^\(fuzz_[a-z0-9_]*\): phony$/\1/p')
cmake --build build/fuzz -j "$(nproc)" --target $targets
# An undefined-behaviour report stops the run as a crash does (the tree is built not to recover).
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for f in build/fuzz/fuzz/fuzz_*; do
  name=$(basename "$f"); name=${name#fuzz_}
  [ -z "$only" ] || [ "$only" = "$name" ] || continue
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  echo "== fuzzing $name for ${secs}s"
  scripts/netns.sh "$f" -max_total_time="$secs" "$work" "fuzz/corpus/$name"
done
