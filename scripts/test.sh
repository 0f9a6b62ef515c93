#!/usr/bin/env bash
# Builds and runs every test, inside a loopback-only network namespace: the plain tree (g++), then
# AddressSanitizer+UBSan (clang), then ThreadSanitizer on the threaded suites (g++). Warnings are
# errors in all three trees, so every run shows that both compilers build the code. ccache, when
# installed, keeps rebuilds short; line tables (-g1) instead of full debug information keep a cold
# build short. It goes through all three trees even when one fails, and ends with a line naming
# each tree and its result; its status is non-zero when any tree failed.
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

# The steps return their status themselves (|| return): they run where set -e does not hold.
build() {  # build <dir> <cmake args...>
  local dir=$1; shift
  cmake -S . -B "$dir" "${common[@]}" "$@" >/dev/null || return
  cmake --build "$dir" -j "$jobs" || return
}
build_suites() {  # build_suites <dir> <prefixes> <cmake args...>: only the targets named <prefix>_*
  local dir=$1 prefixes=$2; shift 2  # (test_ suites, fuzz_ replays) and what they need
  cmake -S . -B "$dir" "${common[@]}" "$@" >/dev/null || return
  local suites
  suites=$(ninja -C "$dir" -t targets all | sed -n "s/^\(\($prefixes\)_[a-z0-9_]*\): phony\$/\1/p") || return
  cmake --build "$dir" -j "$jobs" --target $suites || return
}
# The tests run as on a fresh machine or in CI, without the desktop session's XDG_RUNTIME_DIR,
# and with a temporary folder of their own that they must leave as they found it: empty.
run() {  # run <dir> [ctest args...]
  local dir=$1; shift
  local tmp status=0
  tmp=$(mktemp -d) || return
  chmod 1777 "$tmp"  # as /tmp is: the installed copy's check may start the console as another user
  TMPDIR=$tmp scripts/netns.sh env -u XDG_RUNTIME_DIR \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" || status=$?
  if [ -n "$(ls -A "$tmp")" ]; then
    echo "The tests left this in the temporary folder:"
    ls -A "$tmp" | sed 's/^/  /'
    [ "$status" != 0 ] || status=1
  fi
  rm -rf "$tmp"
  return "$status"
}
verdict=""
note() {  # note <dir> <step reached: build, run or passed>: the tree's result for the last line
  case $2 in
    build) verdict+="${verdict:+, }$1 build failed" ;;
    run) verdict+="${verdict:+, }$1 tests failed" ;;
    *) verdict+="${verdict:+, }$1 passed" ;;
  esac
}

echo "== plain build"
step=build
build build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" &&
  step=run && run build/plain && step=passed
note build/plain $step

echo "== AddressSanitizer + UBSan (clang)"
# clang's UBSan also checks float-to-integer casts that overflow, which g++'s cannot. A tree an
# earlier run configured with another compiler is configured anew.
if [ -f build/asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$' build/asan/CMakeCache.txt; then
  rm -rf build/asan
fi
step=build
CXX=clang++ build_suites build/asan 'test\|fuzz' -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DLUMI_SANITIZE=address -DLUMI_BENCH=OFF &&
  step=run && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run build/asan &&
  step=passed
note build/asan $step

echo "== ThreadSanitizer (threaded suites)"
step=build
build_suites build/tsan test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DLUMI_SANITIZE=thread -DLUMI_BENCH=OFF "-DLUMI_TEST_AREAS=$threaded" &&
  step=run && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run build/tsan -E '^fuzz_' && step=passed
note build/tsan $step

echo "== result: $verdict"
if [[ $verdict == *failed* ]]; then exit 1; fi
