#!/usr/bin/env bash
# Builds and runs every test, inside a loopback-only network namespace: the plain tree (g++), then
# AddressSanitizer+UBSan (clang), then ThreadSanitizer on the threaded suites (g++). Warnings are
# errors in all three trees, so every run shows that both compilers build the code. ccache, when
# installed, keeps rebuilds short; line tables (-g1) instead of full debug information keep a cold
# build short.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
threaded="platform;core;services;sim"  # areas not yet present are skipped

common=(-G Ninja -DLUMI_WERROR=ON)
if command -v ccache >/dev/null; then
  common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths relative to the checkout and no working directory in the key, so that trees compiled
  # alike (this plain tree and scripts/run.sh's) share their objects.
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi

build() {  # build <dir> <cmake args...>
  local dir=$1; shift
  cmake -S . -B "$dir" "${common[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
build_suites() {  # build_suites <dir> <prefixes> <cmake args...>: only the targets named <prefix>_*
  local dir=$1 prefixes=$2; shift 2  # (test_ suites, fuzz_ replays) and what they need
  cmake -S . -B "$dir" "${common[@]}" "$@" >/dev/null
  local suites
  suites=$(ninja -C "$dir" -t targets all | sed -n "s/^\(\($prefixes\)_[a-z0-9_]*\): phony\$/\1/p")
  cmake --build "$dir" -j "$jobs" --target $suites
}
run() {  # run <dir> [ctest args...]
  local dir=$1; shift
  scripts/netns.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

echo "== plain build"
build build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
run build/plain

echo "== AddressSanitizer + UBSan (clang)"
# clang's UBSan also checks float-to-integer casts that overflow, which g++'s cannot. A tree an
# earlier run configured with another compiler is configured anew.
if [ -f build/asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$' build/asan/CMakeCache.txt; then
  rm -rf build/asan
fi
CXX=clang++ build_suites build/asan 'test\|fuzz' -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DLUMI_SANITIZE=address -DLUMI_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run build/asan

echo "== ThreadSanitizer (threaded suites)"
build_suites build/tsan test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DLUMI_SANITIZE=thread -DLUMI_BENCH=OFF "-DLUMI_TEST_AREAS=$threaded"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run build/tsan -E '^fuzz_'
