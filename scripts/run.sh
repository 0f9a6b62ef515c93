#!/usr/bin/env bash
# Builds the console and the tracker simulator into build/run and runs them together inside a
# loopback-only network namespace (root, or an ordinary user where user namespaces are allowed).
# The console keeps its Settings.txt beside itself, in build/run/app. The tree is compiled as the
# test command's plain tree is, so with ccache installed the objects that command built are reused.
# Usage: run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
flags=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DLUMI_WERROR=ON
       -DLUMI_TESTS=OFF -DLUMI_BENCH=OFF)
if command -v ccache >/dev/null; then
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1  # as the test command does, to share its objects
fi
cmake -S . -B build/run "${flags[@]}" >/dev/null
cmake --build build/run -j "$(nproc)"
if [ ! -x build/run/app/lumivor-console ]; then
  echo "The console is not built yet: this tree holds the libraries and the simulator only."
  exit 0
fi
exec scripts/netns.sh bash -c 'build/run/sim/tracker-sim & sim=$!; trap "kill $sim" EXIT; build/run/app/lumivor-console'
