#!/usr/bin/env bash
# Runs a command inside a private network namespace that has only loopback, so no packet can
# leave this machine: unshare -n as root, unshare -rn otherwise. Usage: netns.sh cmd [args...]
set -euo pipefail
if [ "${LUMI_IN_NETNS:-}" = 1 ]; then exec "$@"; fi
flags=-n
[ "$(id -u)" = 0 ] || flags=-rn
exec unshare $flags -- env LUMI_IN_NETNS=1 bash -c 'ip link set lo up && exec "$@"' netns "$@"
