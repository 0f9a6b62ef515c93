#!/usr/bin/env bash
# Builds the console and the tracker simulator into build/run and runs them together inside a
# loopback-only network namespace (root, or an ordinary user where user namespaces are allowed).
# The console keeps its Settings.txt beside itself, in build/run/app. The tree is compiled as the
# test command's plain tree is, so with ccache installed the objects that command built are reused.
# Usage: run.sh, from a desktop session (without one: xvfb-run -a scripts/run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# The console opens a window: without a desktop to show it, Qt would abort after the whole build.
# A platform chosen in QT_QPA_PLATFORM that needs no display server (linuxfb, eglfs, vnc) is let be.
case "${QT_QPA_PLATFORM:-}" in
  "" | xcb* | wayland*)
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "run.sh: the console needs a desktop session to show its window, and neither DISPLAY" >&2
      echo "nor WAYLAND_DISPLAY is set here. Run it from a terminal on the desktop, or without one" >&2
      echo "under a virtual X server (package xvfb): xvfb-run -a $0" >&2
      exit 1
    fi
    ;;
esac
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
