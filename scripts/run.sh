#!/usr/bin/env bash
# Builds the console and the tracker simulator and runs them together inside a loopback-only
# network namespace. Usage: run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMI_TESTS=OFF -DLUMI_BENCH=OFF >/dev/null
cmake --build build/run -j "$(nproc)"
if [ ! -x build/run/app/lumivor-console ]; then
  echo "The console is not built yet: this tree holds the libraries and the simulator only."
  exit 0
fi
exec scripts/netns.sh bash -c 'build/run/sim/tracker-sim & sim=$!; trap "kill $sim" EXIT; build/run/app/lumivor-console'
