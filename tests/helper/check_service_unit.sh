#!/usr/bin/env bash
# check_service_unit.sh UNIT SYSUSERS: the helper's service runs as a system
# user of its own that the sysusers entry makes (in a scratch root), not as
# root, and systemd rates the unit's exposure at most 1.4 (offline, without a
# running service manager).
set -u
unit=$1 sysusers=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

user=$(sed -n 's/^User=//p' "$unit")
[ -n "$user" ] && [ "$user" != root ] || fail "the service runs as '${user:-root}'"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/etc"
systemd-sysusers --root="$scratch" "$sysusers" >/dev/null 2>&1 || fail "systemd-sysusers refused $sysusers"
grep -q "^$user:x:[0-9]*:[0-9]*:.*:/usr/sbin/nologin$" "$scratch/etc/passwd" || fail "the sysusers entry makes no user '$user'"
grep -q "^corvane:" "$scratch/etc/group" || fail "the sysusers entry makes no group corvane"

# A copy named as the unit, as systemd-analyze takes the name from the file.
cp "$unit" "$scratch/corvane-helper.service"
(cd "$scratch" && systemd-analyze security --offline=yes --threshold=14 corvane-helper.service >/dev/null 2>&1) ||
  fail "exposure above 1.4: $(cd "$scratch" && systemd-analyze security --offline=yes corvane-helper.service 2>&1 | tail -1)"
exit $failed
