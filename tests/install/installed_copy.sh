#!/usr/bin/env bash
# An installed copy of the console runs from a read-only prefix: it is installed from the build
# tree BUILD into a scratch prefix, which a read-only bind mount keeps from being written (in the
# script's own mount namespace, with a loopback-only network); started on the offscreen platform,
# it must find its language file and help under share/lumivor-console/ and write its settings
# under $XDG_CONFIG_HOME/lumivor-console. Usage: installed_copy.sh BUILD (as root or inside a user
# namespace; it re-runs itself under unshare -m -n).
set -euo pipefail
build=$1
if [ "${LUMI_IN_MOUNT_NS:-}" != 1 ]; then
  exec env LUMI_IN_MOUNT_NS=1 unshare -m -n --propagation private "$0" "$@"
fi
ip link set lo up
scratch=$(mktemp -d)
trap 'umount "$scratch/prefix" 2>/dev/null || true; rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
mount --bind "$prefix" "$prefix"
mount -o remount,bind,ro "$prefix"
if touch "$prefix/bin/probe" 2>/dev/null; then
  echo "FAIL: the prefix is still writable"
  exit 1
fi
export XDG_CONFIG_HOME=$scratch/config
out=$(cd / && env -u LUMI_IN_MOUNT_NS QT_QPA_PLATFORM=offscreen LUMI_QUIT_AFTER_SHOWN=1 \
        timeout 60 "$prefix/bin/lumivor-console")
echo "$out"
fail=0
expect() {
  if ! grep -qxF "$1" <<<"$out"; then echo "FAIL: expected the line: $1"; fail=1; fi
}
expect "language file: $prefix/share/lumivor-console/lang.lng"
expect "help: $prefix/share/lumivor-console/help/en.connect-help.html"
expect "settings: $XDG_CONFIG_HOME/lumivor-console"
if grep -qx "languages: [01]" <<<"$out"; then echo "FAIL: the language file was not read"; fail=1; fi
if [ ! -s "$XDG_CONFIG_HOME/lumivor-console/Settings.txt" ]; then
  echo "FAIL: no settings written under $XDG_CONFIG_HOME/lumivor-console"
  fail=1
fi
exit $fail
