#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test tools is missing. Usage: deps.sh [extra packages]
set -euo pipefail
want=(cmake ninja-build g++ clang libclang-rt-dev make ccache libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev iproute2 util-linux qt6-base-dev qt6-base-dev-tools qt6-positioning-dev desktop-file-utils appstream libgl-dev "$@")
# Qt's private Gui headers: the window tests' stand-in for an on-screen keyboard.
want+=(qt6-base-private-dev)
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "missing packages: ${missing[*]}; run this as root (or install sudo) to install them" >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi
