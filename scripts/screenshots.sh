#!/usr/bin/env bash
# Renders every form of the window in the day and the night style, at 320x600, offscreen, to
# DIR/<class>.<day|night>.png, against the simulated tracker inside the loopback-only namespace.
# Usage: scripts/screenshots.sh DIR [build dir, default build/plain]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: scripts/screenshots.sh DIR [build dir]}
tree=${2:-build/plain}
mkdir -p "$out"
out=$(cd "$out" && pwd)
[ -f "$tree/build.ninja" ] || cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$tree" --target test_app -j "$(( $(nproc) < 3 ? $(nproc) : 3 ))"
LUMI_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=offscreen \
  scripts/netns.sh "$tree/tests/test_app" --gtest_brief=1 --gtest_filter='Screenshots.*'
ls "$out"/*.png
