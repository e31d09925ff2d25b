#!/usr/bin/env bash
# Installs the Debian package in a fresh Debian 12 root and purges it again:
#   scripts/package-test.sh [PATH.deb]     (as root; needs the network)
# Without a path it builds the package first (scripts/dev.sh package). The
# root is made once by debootstrap and kept as a tarball in
# ${CORVANE_CACHE:-~/.cache/corvane}; each run unpacks a new copy of it.
# Prints one line per check and exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
CACHE=${CORVANE_CACHE:-$HOME/.cache/corvane}
. scripts/host-mirror.sh
# The host's own Debian mirror unless CORVANE_MIRROR names another.
MIRROR=$(mirror_or_fail CORVANE_MIRROR bookworm)
TARBALL=$CACHE/bookworm-minbase.tar.gz

[ "$(id -u)" -eq 0 ] || { echo "package-test: run as root (debootstrap, chroot)" >&2; exit 2; }
# What only this script needs.
if ! command -v debootstrap >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
fi

# The fresh root, made once: the minimal Debian 12 (no recommends) a
# desktop package must install on.
make_root_tarball() {
  [ -f "$TARBALL" ] && return 0
  mkdir -p "$CACHE"
  local dir
  dir=$(mktemp -d "$CACHE/root.XXXXXX")
  echo "== debootstrap bookworm (once; kept in $TARBALL)"
  debootstrap --variant=minbase bookworm "$dir" "$MIRROR" >"$CACHE/debootstrap.log" 2>&1 ||
    { echo "package-test: debootstrap failed, see $CACHE/debootstrap.log" >&2; rm -rf "$dir"; exit 1; }
  tar -C "$dir" -czf "$TARBALL.tmp" . && mv "$TARBALL.tmp" "$TARBALL"
  rm -rf "$dir"
}

make_root_tarball

DEB=${1:-}
if [ -z "$DEB" ]; then
  echo "== scripts/dev.sh package"
  DEB=$(scripts/dev.sh package | tail -n1)
fi
[ -f "$DEB" ] || { echo "package-test: no package at '$DEB'" >&2; exit 2; }
DEB=$(readlink -f "$DEB")
START=$SECONDS

WORK=$(mktemp -d /tmp/corvane-package-test.XXXXXX)
R=$WORK/root
cleanup() {
  for m in dev/pts dev proc sys; do mountpoint -q "$R/$m" 2>/dev/null && umount -l "$R/$m"; done
  rm -rf --one-file-system "$WORK"
}
trap cleanup EXIT
mkdir -p "$R"
tar -C "$R" -xzf "$TARBALL"
mount -t proc proc "$R/proc"
mount --bind /dev "$R/dev"
mount --bind /dev/pts "$R/dev/pts"
cp /etc/resolv.conf "$R/etc/resolv.conf"
in_root() { chroot "$R" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }

FAILED=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@" >>"$WORK/checks.log" 2>&1; then echo "ok    $what"; else echo "FAIL  $what"; FAILED=1; fi
}

# What the root holds, less what dpkg and apt keep for themselves, logs and
# the shadow tools' backup copies (/etc/group-, /etc/passwd-, ...), and the
# accounts, less the group corvane and the helper's user, which stay after a
# purge so that their numbers are never given out again.
snapshot() {
  (cd "$R" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./tmp -o -path ./run \
      -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache -o -path ./var/log \
      -o -path ./etc/group- -o -path ./etc/gshadow- -o -path ./etc/passwd- -o -path ./etc/shadow- \) -prune \
      -o -print | sort)
  cat "$R/etc/group" "$R/etc/gshadow" "$R/etc/passwd" "$R/etc/shadow" | grep -Ev '^corvane(-helper)?:'
}

echo "== dependencies ($(dpkg-deb -f "$DEB" Depends))"
cp "$DEB" "$R/tmp/corvane.deb"
in_root apt-get update -qq >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; exit 1; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get satisfy -y -qq --no-install-recommends \
  "$(dpkg-deb -f "$DEB" Depends)" >>"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; exit 1; }
snapshot >"$WORK/before"

echo "== dpkg -i $(basename "$DEB")"
check "dpkg installs the package" in_root dpkg -i /tmp/corvane.deb
check "dpkg reports it installed" sh -c "chroot '$R' dpkg-query -W -f='\${Status}' corvane | grep -qx 'install ok installed'"
for f in /usr/bin/corvane /usr/bin/corvane-probe /usr/bin/corvane-status /usr/libexec/corvane/corvane-helper \
         /usr/share/applications/corvane.desktop /usr/share/icons/hicolor/scalable/apps/corvane.svg \
         /usr/share/icons/hicolor/48x48/apps/corvane.png /usr/share/corvane/Corvane.ini \
         /usr/share/man/man1/corvane.1.gz /usr/share/doc/corvane/copyright; do
  check "in place: $f" test -s "$R$f"
done
dpkg-deb -c "$DEB" >"$WORK/contents"
if grep -q 'corvane-helper\.socket$' "$WORK/contents"; then
  for f in /lib/systemd/system/corvane-helper.socket /lib/systemd/system/corvane-helper.service \
           /usr/lib/sysusers.d/corvane.conf /usr/share/polkit-1/rules.d/50-corvane.rules; do
    check "in place: $f" test -s "$R$f"
  done
  check "the helper's socket is enabled" test -L "$R/etc/systemd/system/sockets.target.wants/corvane-helper.socket"
else
  echo "skip  the helper's socket is enabled (the package holds no units)"
fi
check "the group corvane exists" in_root getent group corvane
check "the helper's user exists, without a login" sh -c "chroot '$R' getent passwd corvane-helper | grep -q ':/usr/sbin/nologin$'"
check "corvane --version runs" sh -c "chroot '$R' /usr/bin/corvane --version | grep -qx 'corvane $(dpkg-deb -f "$DEB" Version)'"
check "corvane-probe --simulate runs" sh -c "chroot '$R' corvane-probe --simulate | grep -q 'Board model code.*QRS'"
check "corvane-helper --help runs" in_root /usr/libexec/corvane/corvane-helper --help

# A desktop start: the user's settings seeded from the sample, the program
# running on the simulated board and publishing its readings, which
# corvane-status reads while it runs.
desktop_start() {
  mkdir -p "$R/tmp/home" "$R/tmp/run" && chmod 700 "$R/tmp/run"
  # chroot itself in the background (not through in_root, a function run in a
  # subshell), so that $! is the program and the TERM below reaches it.
  chroot "$R" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 HOME=/tmp/home \
    XDG_RUNTIME_DIR=/tmp/run QT_QPA_PLATFORM=offscreen \
    corvane --user-config --simulate >"$WORK/desktop-start.log" 2>&1 &
  local pid=$! i
  for i in $(seq 150); do [ -f "$R/tmp/run/corvane/status.json" ] && break; sleep 0.2; done
  in_root env XDG_RUNTIME_DIR=/tmp/run corvane-status >"$WORK/status.txt" 2>&1 || true
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || true
}
desktop_start
# The program may store values of its own once running: the sample's
# sections tell the seeded file.
check "a desktop start seeds ~/.config/corvane/Corvane.ini from the sample" \
  sh -c "[ \"\$(grep '^\[' '$R/tmp/home/.config/corvane/Corvane.ini')\" = \"\$(grep '^\[' '$R/usr/share/corvane/Corvane.ini')\" ]"
check "... runs and publishes its readings (corvane-status)" grep -q QRS "$WORK/status.txt"

echo "== dpkg --purge corvane"
awk '{print $6}' "$WORK/contents" | sed 's|^\./|/|' | grep -v '/$' >"$WORK/files"
check "dpkg purges the package" in_root dpkg --purge corvane
check "none of its files is left" sh -c "! while read -r f; do [ -e '$R'\"\$f\" ] && echo \"left: \$f\"; done <'$WORK/files' | grep ."
check "the group corvane and the helper's user stay" sh -c "chroot '$R' getent group corvane && chroot '$R' getent passwd corvane-helper"
snapshot >"$WORK/after"
check "the root is as before the install" diff "$WORK/before" "$WORK/after"

echo "== $((SECONDS - START)) s"
if [ $FAILED -ne 0 ]; then
  echo "package-test: failed; details:" >&2
  cat "$WORK/checks.log" >&2
  exit 1
fi
echo "package-test: passed"
