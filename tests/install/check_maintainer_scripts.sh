#!/usr/bin/env bash
# check_maintainer_scripts.sh DEB_FOLDER: runs the package's maintainer
# scripts as dpkg would, on a machine where systemd runs (a private /run with
# /run/systemd/system), with every tool they call replaced by one that only
# notes its arguments. An upgrade restarts a running helper; a purge keeps the
# group and the helper's user, whose numbers must not be given out again.
# Needs root for the private mount; skips (77) elsewhere.
set -u
if [ "${1:-}" != --inside ]; then
  unshare --mount --propagation private true 2>/dev/null || { echo "SKIP: no private mounts here"; exit 77; }
  exec unshare --mount --propagation private "$0" --inside "$1"
fi
deb=$2
mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system || exit 1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
log=$stubs/calls
for tool in deb-systemd-invoke deb-systemd-helper systemctl systemd-sysusers groupadd groupdel useradd userdel; do
  printf '#!/bin/sh\necho "%s $*" >>%s\n' "$tool" "$log" >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done
# Everything asked about exists already.
printf '#!/bin/sh\nexit 0\n' >"$stubs/getent" && chmod +x "$stubs/getent"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
run() { : >"$log"; PATH=$stubs:/usr/sbin:/usr/bin:/sbin:/bin sh "$deb/$1" "${@:2}" || fail "$* ended with $?"; }

run postinst configure
grep -q "restart corvane-helper.service" "$log" && fail "a new installation restarts the helper"
grep -q "deb-systemd-invoke start corvane-helper.socket" "$log" || fail "a new installation does not start the socket"

run prerm upgrade 2.199
grep -q "stop" "$log" && fail "an upgrade stops the helper before unpacking: $(cat "$log")"
run postinst configure 2.197
grep -q "deb-systemd-invoke restart corvane-helper.service" "$log" || fail "an upgrade leaves the old helper running"

run prerm remove
grep -q "deb-systemd-invoke stop corvane-helper.socket corvane-helper.service" "$log" || fail "a removal does not stop the helper"
run postrm purge
grep -Eq "groupdel|userdel" "$log" && fail "a purge gives the group or the user up: $(cat "$log")"
exit $failed
