#!/usr/bin/env bash
# Renders every form of the window in the day and the night style, at 320x600, offscreen, to
# DIR/<class>.<day|night>.png in English and DIR/<class>.<code>.<day|night>.png in each other
# language, against the simulated tracker inside the loopback-only namespace: the forms in their
# states (a task running, turning, an error), toasts, the connect popup's steps, the message boxes
# and an open drop-down list over the form they belong to. Fails when a night picture glares.
# Usage: [LANGS="en de zh"] scripts/screenshots.sh DIR [build dir, default build/plain]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: scripts/screenshots.sh DIR [build dir]}
tree=${2:-build/plain}
mkdir -p "$out"
out=$(cd "$out" && pwd)
[ -f "$tree/build.ninja" ] || cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
scripts/deps.sh fonts-wqy-microhei  # Chinese glyphs
cmake --build "$tree" --target test_app -j "$(( $(nproc) < 3 ? $(nproc) : 3 ))"
for lang in ${LANGS:-en de zh}; do  # one process each: the language is chosen before any form exists
  LUMI_SCREENSHOT_DIR="$out" LUMI_SCREENSHOT_LANG="$lang" QT_QPA_PLATFORM=offscreen \
    scripts/netns.sh "$tree/tests/test_app" --gtest_brief=1 --gtest_filter='Screenshots.*'
done
ls "$out"/*.png
