#!/usr/bin/env bash
# The real back ends proven on an emulated PC, in one of two ways.
#
# The package on a Debian system (the default): a small Debian 12 system with
# the package installed boots in QEMU and checks, one line per check, that the
# helper's socket starts it on demand, that a member of the group corvane
# reads the emulated chipset's PCI identities and the BIOS area through it,
# that a user outside the group is refused, that stopping the units leaves no
# socket file, and that root reads the same through the direct back end.
# Root only (debootstrap, chroot); needs the network the first time (the base
# system is cached in ~/.cache/corvane-vm).
#
# The kernel back ends on the guest kernel's own drivers (--kernel-drivers):
# Debian's kernel boots with a small initramfs (busybox, the modules, i2c-tools
# and the programs from build/) and the program's hwmon monitor class reads and
# steers what the nvme, lm90 and lm63 drivers present, through the helper, and
# so does the window program on its first start on that board (Qt's offscreen
# platform, as a member of the helper's group); see kernel_guest_init for the
# checks. With --machine q35 it also reads the EDID
# chip on the ICH9 SMBus through i2c-i801. Needs no network once the kernel's
# packages are cached (apt-get download, in ~/.cache/corvane-vm).
#
#   scripts/vm-test.sh [--kernel-drivers] [--machine pc|q35] [--deb FILE] [--timeout SECONDS]
#
# Exits non-zero on any failure; 77 (--kernel-drivers) where QEMU can run no
# guest here (neither KVM nor TCG).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

USAGE="usage: scripts/vm-test.sh [--kernel-drivers] [--machine pc|q35] [--deb FILE] [--timeout SECONDS]"
MODE=package
MACHINE=pc
DEB=
TIMEOUT=  # seconds for the whole VM run, boot to power-off
while [ $# -gt 0 ]; do
  case "$1" in
    --kernel-drivers) MODE=kernel; shift ;;
    --machine) MACHINE=$2; shift 2 ;;
    --deb) DEB=$(realpath "$2"); shift 2 ;;
    --timeout) TIMEOUT=$2; shift 2 ;;
    *) echo "$USAGE" >&2; exit 2 ;;
  esac
done
case "$MACHINE" in
  pc) HOST_BRIDGE=8086:1237 ISA_BRIDGE="00:01.0 8086:7000" ;;  # i440FX, PIIX3
  q35) HOST_BRIDGE=8086:29C0 ISA_BRIDGE="00:1f.0 8086:2918" ;; # Q35 MCH, ICH9 LPC
  *) echo "vm-test: --machine is pc or q35" >&2; exit 2 ;;
esac
if [ "$MODE" = kernel ]; then
  [ -z "$DEB" ] || { echo "vm-test: --deb belongs to the package run, not --kernel-drivers" >&2; exit 2; }
  TIMEOUT=${TIMEOUT:-300}
else
  TIMEOUT=${TIMEOUT:-1200}
  if [ "$(id -u)" -ne 0 ]; then
    echo "vm-test: needs root (debootstrap and chroot build the guest's system)" >&2
    exit 2
  fi
fi

CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/corvane-vm
SUITE=bookworm
# The guest's base: systemd as init, Debian's kernel, the service manager's
# D-Bus and polkit, and the libraries the package links (so that installing it
# needs nothing from the network once the base is cached).
BASE_PACKAGES=systemd,systemd-sysv,libpam-systemd,udev,kmod,dbus,polkitd,pkexec,linux-image-amd64,libqt6widgets6,libqt6gui6,libqt6core6,libqt6dbus6,libsystemd0,libstdc++6

log() { echo "vm-test: $*" >&2; }

# kvm where the kernel's KVM can run an ordinary guest: /dev/kvm usable and the
# processor's virtualisation extensions (vmx, svm) present; else QEMU's own
# emulation (tcg). Some virtual machines offer a /dev/kvm without either, and
# an unmodified kernel started on it never gets past its first instructions.
qemu_accel() {
  if [ -r /dev/kvm ] && [ -w /dev/kvm ] && grep -qwE 'vmx|svm' /proc/cpuinfo; then echo kvm; else echo tcg; fi
}

install_own_packages() {
  local wanted missing=()
  mapfile -t wanted < <(grep -v '^#' scripts/vm-test-packages.txt | grep -v '^$')
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || { log "needs root to install ${missing[*]}"; exit 2; }
  log "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# The debootstrapped base, made once per package list and kept.
base_system() {
  local key base
  key=$(echo "$SUITE $BASE_PACKAGES" | sha256sum | cut -c1-12)
  base=$CACHE/$SUITE-$key
  if [ ! -d "$base" ]; then
    log "building the base system in $base (debootstrap, several minutes)"
    rm -rf "$base.tmp"
    mkdir -p "$CACHE"
    debootstrap --variant=minbase --include="$BASE_PACKAGES" "$SUITE" "$base.tmp" "$MIRROR" >"$CACHE/debootstrap.log" 2>&1 ||
      { tail -n 20 "$CACHE/debootstrap.log" >&2; return 1; }
    mv "$base.tmp" "$base"
  fi
  echo "$base"
}

WORK=
cleanup() {
  [ -n "$WORK" ] || return 0
  mountpoint -q "$WORK/root/proc" && umount "$WORK/root/proc"
  if [ "${CORVANE_VM_KEEP:-0}" = 1 ]; then log "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

in_root() { chroot "$WORK/root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

# The package, its users and the checks, in a copy of the base.
prepare_root() {
  local r=$WORK/root
  cp -a "$1" "$r"
  mount -t proc proc "$r/proc"
  cp /etc/resolv.conf "$r/etc/resolv.conf"
  cp "$DEB" "$r/tmp/corvane.deb"
  # apt fetches what the base lacks only when the package's dependencies changed.
  if ! in_root dpkg -i /tmp/corvane.deb >"$WORK/dpkg.log" 2>&1; then
    in_root apt-get update -qq >>"$WORK/dpkg.log" 2>&1
    in_root apt-get install -f -y -qq >>"$WORK/dpkg.log" 2>&1 || { cat "$WORK/dpkg.log" >&2; return 1; }
  fi
  rm "$r/tmp/corvane.deb"
  in_root getent group corvane >/dev/null || { log "the package made no group corvane"; return 1; }
  in_root useradd --create-home --groups corvane alice
  in_root useradd --create-home bob
  echo corvane-vm >"$r/etc/hostname"
  ln -sf /lib/systemd/system/multi-user.target "$r/etc/systemd/system/default.target"
  {
    echo '#!/bin/bash'
    declare -p HOST_BRIDGE ISA_BRIDGE
    guest_checks
  } >"$r/usr/local/sbin/corvane-vm-checks"
  chmod 0755 "$r/usr/local/sbin/corvane-vm-checks"
  cat >"$r/etc/systemd/system/corvane-vm-checks.service" <<'EOF'
[Unit]
Description=Corvane checks on the emulated PC
After=multi-user.target

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/corvane-vm-checks
StandardOutput=journal+console
EOF
  mkdir -p "$r/etc/systemd/system/multi-user.target.wants"
  ln -sf /etc/systemd/system/corvane-vm-checks.service "$r/etc/systemd/system/multi-user.target.wants/"
  umount "$r/proc"
}

# The script the guest runs at boot (as root): one line per check into the
# second disk, then power off.
guest_checks() {
  cat <<'EOF'
set -u
OUT=/run/corvane-vm-results
SOCKET=/run/corvane/HV_I2cIo
: >"$OUT"
say() { echo "$*" | tee -a "$OUT"; }
check() {  # check NAME DETAIL COMMAND...: one line, PASS when COMMAND succeeds
  local name=$1 detail=$2; shift 2
  if "$@"; then say "PASS $name: $detail"; else say "FAIL $name: $detail"; fi
}
has_pci() { grep -Eq "^PCI $2: +$3\$" "$1"; }
not_blank() { [ -n "$(tr -d '\000\377' <"$1" | head -c1)" ]; }
same_bios() { cmp -s "$1" /tmp/dd-bios.bin && not_blank "$1"; }
bios_detail() { cmp "$1" /tmp/dd-bios.bin 2>&1 && echo "the same 65536 bytes as root's dd from /dev/mem"; }

# The BIOS area as root reads it from /dev/mem: 16 pages from 0xF0000.
dd if=/dev/mem of=/tmp/dd-bios.bin bs=4096 skip=240 count=16 status=none

socket_before=$(systemctl is-active corvane-helper.socket)
service_before=$(systemctl is-active corvane-helper.service)
runuser -u alice -- corvane-probe --pci --bios-dump /tmp/alice-bios.bin >/tmp/alice.txt 2>&1
alice_status=$?
service_after=$(systemctl is-active corvane-helper.service)
check "socket activation" \
  "socket $socket_before, helper $service_before before alice's first connection, $service_after after" \
  test "$socket_before/$service_before/$service_after" = active/inactive/active
alice_pci() { [ "$alice_status" = 0 ] && has_pci /tmp/alice.txt 00:00.0 "$HOST_BRIDGE" && has_pci /tmp/alice.txt $ISA_BRIDGE; }
check "PCI through the helper" \
  "alice (group corvane), exit $alice_status: host bridge 00:00.0 $HOST_BRIDGE, ISA bridge $ISA_BRIDGE" alice_pci
check "BIOS area through the helper" "0xF0000-0xFFFFF: $(bios_detail /tmp/alice-bios.bin)" same_bios /tmp/alice-bios.bin

runuser -u bob -- corvane-probe >/tmp/bob.txt 2>&1
bob_status=$?
check "outsider refused" "bob (not in corvane), exit $bob_status: $(tail -n1 /tmp/bob.txt)" test "$bob_status" -ne 0

systemctl stop corvane-helper.socket corvane-helper.service
check "stop leaves no socket" "after systemctl stop: $(ls -l "$SOCKET" 2>&1)" test ! -e "$SOCKET"

corvane-probe --direct --pci --bios-dump /tmp/direct-bios.bin >/tmp/direct.txt 2>&1
direct_status=$?
direct_pci() {
  [ "$direct_status" = 0 ] && grep -q '^PCI ' /tmp/direct.txt &&
    diff <(grep '^PCI ' /tmp/direct.txt) <(grep '^PCI ' /tmp/alice.txt) >/dev/null
}
check "direct PCI" "root through iopl, exit $direct_status: the same $(grep -c '^PCI ' /tmp/direct.txt) functions on bus 0 as through the helper" direct_pci
check "direct BIOS area" "root through /dev/mem: $(bios_detail /tmp/direct-bios.bin)" same_bios /tmp/direct-bios.bin

for f in alice bob direct; do sed "s/^/  $f| /" /tmp/$f.txt; done >/dev/console
journalctl -b -u corvane-helper.service -u corvane-helper.socket --no-pager -o cat | sed 's/^/  journal| /' >/dev/console
say END
dd if="$OUT" of=/dev/vdb conv=fsync status=none
systemctl poweroff --no-block
EOF
}

make_image() {
  local size
  size=$(( $(du -sm "$WORK/root" | cut -f1) + 256 ))
  truncate -s "${size}M" "$WORK/root.img"
  mkfs.ext4 -q -F -L corvane-vm -d "$WORK/root" "$WORK/root.img"
  truncate -s 1M "$WORK/results.img"
}

run_vm() {
  local kernel initrd accel
  kernel=$(ls "$WORK"/root/boot/vmlinuz-* | sort -V | tail -n1)
  initrd=$(ls "$WORK"/root/boot/initrd.img-* | sort -V | tail -n1)
  accel=$(qemu_accel)
  log "booting ($MACHINE, $accel; at most ${TIMEOUT}s; serial console in $WORK/console.log)"
  timeout "$TIMEOUT" qemu-system-x86_64 -machine "$MACHINE" -accel "$accel" -m 1024 -smp 2 \
    -kernel "$kernel" -initrd "$initrd" \
    -append "root=/dev/vda rw console=ttyS0 panic=-1 systemd.show_status=0" \
    -drive file="$WORK/root.img",format=raw,if=virtio \
    -drive file="$WORK/results.img",format=raw,if=virtio \
    -nic none -display none -monitor none -serial file:"$WORK/console.log" -no-reboot ||
    log "QEMU ended with status $? (124: the ${TIMEOUT}s timeout)"
}

package_main() {
  local base
  . scripts/host-mirror.sh
  # The host's own Debian mirror unless CORVANE_VM_MIRROR names another.
  MIRROR=$(mirror_or_fail CORVANE_VM_MIRROR "$SUITE")
  install_own_packages
  if [ -z "$DEB" ]; then
    log "building the package (scripts/dev.sh package)"
    DEB=$(scripts/dev.sh package | tee /dev/stderr | tail -n1)
  fi
  [ -f "$DEB" ] || { log "no package at '$DEB'"; exit 1; }
  base=$(base_system)
  WORK=$(mktemp -d "$CACHE/run.XXXXXX")
  log "installing $(basename "$DEB") into a copy of the base"
  prepare_root "$base"
  make_image
  run_vm
  local results
  results=$(tr -d '\000' <"$WORK/results.img")
  echo "$results" | grep -E '^(PASS|FAIL) '
  if ! echo "$results" | grep -qx END; then
    log "the checks did not finish; the console's end:"
    tail -n 40 "$WORK/console.log" >&2
    exit 1
  fi
  if echo "$results" | grep -q '^FAIL '; then
    # The programs' output and the helper's journal (the firmware's bytes where
    # a board's BIOS identification would be are shown escaped).
    grep -a -E '^  (alice|bob|direct|journal)\| ' "$WORK/console.log" | tr -d '\r' | cat -v >&2 || true
    exit 1
  fi
}

. scripts/vm-kernel-drivers.sh
if [ "$MODE" = kernel ]; then kernel_main; else package_main; fi
