#!/usr/bin/env bash
# check_install.sh BUILD STAGE: installs BUILD under STAGE/usr and checks that
# the programs, the helper, the desktop entry's icon (by its name, in the
# hicolor theme), the sample settings, the modules-load.d line and the manual
# pages are where a desktop, the boot and `man` look for them.
set -u
build=$1 stage=$2
rm -rf "$stage"
cmake --install "$build" --prefix "$stage/usr" >/dev/null || { echo "cmake --install failed"; exit 1; }
usr=$stage/usr
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for program in bin/corvane bin/corvane-probe bin/corvane-status libexec/corvane/corvane-helper; do
  [ -x "$usr/$program" ] || fail "$program is not installed"
done
[ -s "$usr/share/corvane/Corvane.ini" ] || fail "no sample settings"
grep -qx 'i2c-dev' "$usr/lib/modules-load.d/corvane.conf" 2>/dev/null || fail "i2c-dev is not loaded at boot"
cmp -s "$usr/share/corvane/Corvane.ini" "$(dirname "$0")/../../share/Corvane.ini" || fail "the sample settings differ"

entry=$usr/share/applications/corvane.desktop
[ -f "$entry" ] || fail "no desktop entry"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ "$icon" = corvane ] || fail "Icon=$icon"
# The name resolves in the hicolor theme: the drawing, and each bitmap at the
# size its folder names (width and height from the PNG header).
[ -s "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable $icon.svg"
for side in 16 22 24 32 48 64 128 256; do
  png=$usr/share/icons/hicolor/${side}x${side}/apps/$icon.png
  if [ ! -s "$png" ]; then fail "no ${side}x${side} $icon.png"; continue; fi
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  w=$(( (w1 << 24) | (w2 << 16) | (w3 << 8) | w4 )) h=$(( (h1 << 24) | (h2 << 16) | (h3 << 8) | h4 ))
  [ "$w" = "$side" ] && [ "$h" = "$side" ] || fail "$png is ${w}x${h}"
done

for page in man1/corvane.1 man1/corvane-probe.1 man1/corvane-status.1 man8/corvane-helper.8; do
  gz=$usr/share/man/$page.gz
  [ -s "$gz" ] || { fail "no $page.gz"; continue; }
  gzip -dc "$gz" | grep -q '^\.TH ' || fail "$page.gz is no manual page"
done
if command -v man >/dev/null; then
  found=$(MANPATH="$usr/share/man" man -w corvane 2>/dev/null)
  [ "$found" = "$usr/share/man/man1/corvane.1.gz" ] || fail "man -w corvane gives '$found'"
fi
[ -s "$usr/share/doc/corvane/copyright" ] || fail "no copyright file"
gzip -dc "$usr/share/doc/corvane/user-guide.md.gz" 2>/dev/null | grep -q '^# User guide' || fail "no user guide"
exit $failed
