#!/usr/bin/env bash
# An installed copy of the console runs from a read-only prefix: it is installed from the build
# tree BUILD into a scratch prefix, in a loopback-only network namespace of the script's own;
# started on the offscreen platform, it must find its language file and help under
# share/lumivor-console/ and write its settings under $XDG_CONFIG_HOME/lumivor-console.
# Usage: installed_copy.sh BUILD (as root or inside a user namespace; it re-runs itself under
# unshare).
#
# Where / is a mount point, a read-only bind mount keeps the prefix from being written, in a mount
# namespace of the script's own whose mounts are all private. Inside a chroot (as package builders
# run) / is no mount point: its propagation cannot be made private, and a mount made beneath it
# could propagate to the system outside. There no mount is made: the prefix belongs to root and the
# console runs as an unprivileged user, to whom the prefix is read-only as a system-wide
# installation is to its users.
set -euo pipefail
build=$1
if [ "${LUMI_IN_NS:-}" != 1 ]; then
  if awk '$5 == "/" { found = 1 } END { exit !found }' /proc/self/mountinfo; then
    exec env LUMI_IN_NS=1 LUMI_READ_ONLY=mount unshare -m -n --propagation private "$0" "$@"
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "FAIL: / is not a mount point here; run as root, to start the console as another user"
    exit 1
  fi
  exec env LUMI_IN_NS=1 LUMI_READ_ONLY=user unshare -n "$0" "$@"
fi
ip link set lo up
scratch=$(mktemp -d)
trap 'umount "$scratch/prefix" 2>/dev/null || true; rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
export XDG_CONFIG_HOME=$scratch/config
# A runtime folder of the console's own, removed with the scratch folder: without XDG_RUNTIME_DIR
# Qt would make one in the temporary folder and leave it there.
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
cmake --install "$build" --prefix "$prefix" >/dev/null
as_user=()
if [ "$LUMI_READ_ONLY" = mount ]; then
  mount --bind "$prefix" "$prefix"
  mount -o remount,bind,ro "$prefix"
else
  nobody=65534
  chmod 755 "$scratch"
  chmod -R go-w "$prefix"
  mkdir "$XDG_CONFIG_HOME" "$scratch/home"
  chown "$nobody:$nobody" "$XDG_CONFIG_HOME" "$scratch/home" "$XDG_RUNTIME_DIR"
  as_user=(setpriv "--reuid=$nobody" "--regid=$nobody" --clear-groups env "HOME=$scratch/home")
fi
if "${as_user[@]}" touch "$prefix/bin/probe" 2>/dev/null; then
  echo "FAIL: the prefix is still writable"
  exit 1
fi
out=$(cd / && "${as_user[@]}" env -u LUMI_IN_NS -u LUMI_READ_ONLY QT_QPA_PLATFORM=offscreen \
        LUMI_QUIT_AFTER_SHOWN=1 timeout 60 "$prefix/bin/lumivor-console")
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
