# shellcheck shell=bash
# Sourced by scripts/vm-test.sh for --kernel-drivers: the kernel back ends on
# the guest kernel's own drivers. Debian's kernel (from the host's apt sources,
# unpacked into the cache, nothing installed on the host) boots under QEMU with
# an initramfs holding busybox, the modules, i2c-tools and the programs from
# build/ with their libraries. The guest's /init binds the drivers, runs the
# checks (one PASS or FAIL line each on the serial console) and powers off.

# What the guest's kernel needs beyond its built-in drivers; the modules they
# depend on come along.
KERNEL_MODULES="nvme i2c-stub i2c-dev lm90 lm63"
Q35_MODULES="i2c-i801"
# The programs the checks run, as built in build/ (the last two are test
# programs, not part of the package).
GUEST_PROGRAMS="helper/corvane-helper probe/corvane-probe app/corvane status/corvane-status tests/vm/corvane-vm-hwmon tests/vm/corvane-vm-smbus"
GUEST_TARGETS="corvane-helper corvane-probe corvane corvane-status corvane-vm-hwmon corvane-vm-smbus"

# The packages unpacked for the guest: the kernel Debian's linux-image-amd64
# stands for today, busybox, i2c-tools and its library.
GUEST_PACKAGES="busybox-static i2c-tools libi2c0"

# The unpacked packages with a modules.dep for the whole kernel, made once per
# set of package versions and kept; prints the folder they are unpacked in.
kernel_cache() {
  local record image key dir p
  # One look into apt: the metapackage names the kernel, and its version and
  # the others' make the key.
  # shellcheck disable=SC2086 # the names are separate words
  record=$(apt-cache show --no-all-versions linux-image-amd64 $GUEST_PACKAGES | grep -E '^(Package|Version|Depends):')
  image=$(echo "$record" | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }')
  [ -n "$image" ] || { log "apt knows no linux-image-amd64 (apt-get update?)"; return 1; }
  key=$(echo "$record" | sha256sum | cut -c1-12)
  dir=$CACHE/kernel-$key
  if [ ! -d "$dir" ]; then
    log "fetching $image $GUEST_PACKAGES into $dir (apt-get download)"
    rm -rf "$dir.tmp"
    mkdir -p "$dir.tmp/debs"
    # shellcheck disable=SC2086
    (cd "$dir.tmp/debs" && apt-get download "$image" $GUEST_PACKAGES) >"$CACHE/kernel-download.log" 2>&1 ||
      { tail -n 20 "$CACHE/kernel-download.log" >&2; return 1; }
    for p in "$dir.tmp"/debs/*.deb; do dpkg -x "$p" "$dir.tmp/root"; done
    "$dir.tmp/root/bin/busybox" depmod -b "$dir.tmp/root" "$(ls "$dir.tmp/root/lib/modules")"
    rm -rf "$dir.tmp/debs"
    mv "$dir.tmp" "$dir"
  fi
  echo "$dir/root"
}

build_guest_programs() {
  [ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  # shellcheck disable=SC2086
  cmake --build build --target $GUEST_TARGETS >"$WORK/build.log" 2>&1 || { tail -n 30 "$WORK/build.log" >&2; return 1; }
}

# copy_program FILE DIR: FILE into the initramfs's DIR without its debugging
# sections (our programs built with them are several times their size, which
# the guest's kernel would unpack at every boot), its libraries (as ldd finds
# them, also in the unpacked packages) into /lib/x86_64-linux-gnu, the dynamic
# loader where the program looks for it.
copy_program() {
  local file=$1 dir=$2 lib
  objcopy --strip-debug "$file" "$INITRAMFS$dir/$(basename "$file")"
  LD_LIBRARY_PATH=$KERNEL_ROOT/usr/lib/x86_64-linux-gnu ldd "$file" |
    awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print "loader " $1 }' |
    while read -r lib loader; do
      if [ "$lib" = loader ]; then
        mkdir -p "$INITRAMFS$(dirname "$loader")" && cp -L "$loader" "$INITRAMFS$loader"
      else
        cp -L "$lib" "$INITRAMFS/lib/x86_64-linux-gnu/"
      fi
    done
}

# copy_module NAME: the module and those it depends on, with their lines of
# modules.dep (every line lists the whole chain).
copy_module() {
  local line file
  line=$(grep -E "/$1\.ko:" "$KERNEL_ROOT/lib/modules/$KVER/modules.dep") || { log "no module $1 in $KVER"; return 1; }
  echo "$line" >>"$INITRAMFS/lib/modules/$KVER/modules.dep"
  for file in $(echo "$line" | tr -d ':'); do
    mkdir -p "$INITRAMFS/lib/modules/$KVER/$(dirname "$file")"
    cp "$KERNEL_ROOT/lib/modules/$KVER/$file" "$INITRAMFS/lib/modules/$KVER/$file"
  done
}

make_initramfs() {
  local program module
  INITRAMFS=$WORK/initramfs
  mkdir -p "$INITRAMFS"/{bin,dev,etc,home,proc,sys,run,tmp,lib/x86_64-linux-gnu,lib/modules/"$KVER",usr/local/bin,usr/local/sbin}
  cp "$KERNEL_ROOT/bin/busybox" "$INITRAMFS/bin/busybox"
  for module in $KERNEL_MODULES $Q35_MODULES; do copy_module "$module"; done
  sort -u -o "$INITRAMFS/lib/modules/$KVER/modules.dep" "$INITRAMFS/lib/modules/$KVER/modules.dep"
  for program in i2cget i2cset i2cdetect; do copy_program "$KERNEL_ROOT/usr/sbin/$program" /usr/local/sbin; done
  for program in $GUEST_PROGRAMS; do copy_program "build/$program" /usr/local/bin; done
  # The window program draws on Qt's offscreen platform, whose plugin the
  # guest's Qt (the host's libraries) looks for where the host's keeps it.
  local plugins
  plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS)/platforms
  mkdir -p "$INITRAMFS$plugins"
  copy_program "$plugins/libqoffscreen.so" "$plugins"
  {
    echo '#!/bin/busybox sh'
    echo "MACHINE=$MACHINE"
    kernel_guest_init
  } >"$INITRAMFS/init"
  chmod 0755 "$INITRAMFS/init"
  (cd "$INITRAMFS" && find . | "$KERNEL_ROOT/bin/busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$WORK/initramfs.gz"
}

# The guest's /init (busybox sh, as root, PID 1).
kernel_guest_init() {
  cat <<'EOF'
/bin/busybox --install -s
export PATH=/usr/local/sbin:/usr/local/bin:/sbin:/bin:/usr/sbin:/usr/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs dev /dev
mount -t tmpfs run /run
mount -t tmpfs tmp /tmp
echo "TIME boot $(cut -d' ' -f1 /proc/uptime)"
# The window program's user, alice: not root, a member of the helper's group.
WINDOW_USER=alice WINDOW_UID=1000 HELPER_GROUP=corvane HELPER_GID=990
echo "root:x:0:0:root:/root:/bin/sh" >/etc/passwd
echo "$WINDOW_USER:x:$WINDOW_UID:$WINDOW_UID:$WINDOW_USER:/home/$WINDOW_USER:/bin/sh" >>/etc/passwd
printf 'root:x:0:\n%s:x:%s:%s\n%s:x:%s:\n' $HELPER_GROUP $HELPER_GID $WINDOW_USER $WINDOW_USER $WINDOW_UID >/etc/group

SOCKET=/run/corvane/HV_I2cIo
LM90=0x4c   # the LM90's own address
LM63=0x4e   # the LM63 sits at 0x4C on a real board; here the LM90 has that
# LM90 registers: local temperature, remote temperature and its fraction (bits 7-5, 1/8 degree each).
LM90_LOCAL=0x00 LM90_REMOTE=0x01 LM90_REMOTE_LOW=0x10
# LM63 registers: temperatures, configuration, tachometer count, fan
# configuration (bit 5: the PWM value register is the host's), PWM value and
# PWM frequency. The duty is value / (2 x frequency), so with a frequency of
# 51 a pwm of d (0-255) is the value d x 102 / 255: 100 gives 40.
LM63_LOCAL=0x00 LM63_REMOTE=0x01 LM63_CONFIG=0x03 LM63_TACH_LSB=0x46 LM63_TACH_MSB=0x47
LM63_FAN_CONFIG=0x4a LM63_PWM=0x4c LM63_PWM_FREQ=0x4d
# The registers as i2cget prints them: at start 50 % under the chip's own
# lookup table, then the host's PWM (bit 5) at the duty 100.
START_PWM_REGISTER=0x33 START_FAN_CONFIG=0x00
DUTY=100 DUTY_REGISTER=0x28 HOST_FAN_CONFIG=0x20
# q35: the ICH9 SMBus function, QEMU's EDID EEPROM on it and its header.
SMBUS_FUNCTION=0000:00:1f.3 EDID=0x50 EDID_HEADER="00 ff ff ff ff ff ff 00"
# A CY28405 clock generator on the stub bus at its own address. Byte-data
# commands 0x80 + r reach register r: identification 0x48 in register 7, the
# select code 0x1E (a 200 MHz board) in register 0. A block read of command 0
# brings the count byte and registers 0-14 as the chip sends them: the stub
# holds the count in its register 0 and register r in its register r + 1, the
# PLL's N (bits 8-1) in register 12 and M (48, N's bit 0 in bit 7) in 13.
CLOCKGEN=0x69 CLOCKGEN_SOCKET=/run/corvane/stub-bus
CY_IDENT=0x87 CY_SELECT=0x80 CY_COUNT=0x00 CY_PLL_N=0x0d CY_PLL_M=0x0e CY_ENABLE=0x0f
# 211 MHz from the 200 MHz class's reference 47.998 MHz: N = 48 x 211 / 47.998
# = 211, so N's register holds 105 and M's 48 with bit 7 set.
SET_MHZ=211 SET_PLL_N=0x69 SET_PLL_M=0xb0
# The window program runs in alice's folder, with the settings file there and
# its status file in her runtime folder; it takes commands from a named pipe.
WINDOW_HOME=/home/$WINDOW_USER WINDOW_RUNTIME=/run/user/$WINDOW_UID
WINDOW_SETTINGS=$WINDOW_HOME/Corvane.ini WINDOW_STATUS=$WINDOW_RUNTIME/corvane/status.json
WINDOW_CONTROL=$WINDOW_HOME/control
# The fan tables an earlier calibration of a fan like the LM63's stored: the
# speed at each of the 38 duty points (1 to 255), trusted from duty 105 on (a
# calibration trusts readings above 2000 RPM only), 2700 RPM at full duty; the
# board has no system fan. The lowest trusted point is Quiet's fixed duty.
CPU_FAN_TABLE="0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;2000;2050;2090;2140;2190;2230;2280;2330;2370;2440;2500;2570;2630;2700"
SYS_FAN_TABLE="0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0"
# The PWM value register for the program's full duty (255: 2 x 51) and for
# Quiet's 105 (105 x 102 / 255 = 42).
FULL_DUTY_REGISTER=0x66 QUIET_DUTY=105 QUIET_REGISTER=0x2a

# adapter NAME-PREFIX: the number of the i2c adapter whose name starts so.
adapter() {
  for a in /sys/bus/i2c/devices/i2c-*; do
    case "$(cat "$a/name")" in "$1"*) echo "${a##*/i2c-}"; return 0 ;; esac
  done
  return 1
}
hwmon_of() { ls -d "/sys/bus/i2c/devices/$BUS-00${1#0x}"/hwmon/hwmon* 2>/dev/null; }
stub() { i2cset -y "$BUS" "$@"; }
# start_helper SOCKET LOG [OPTION...]: corvane-helper serving on SOCKET, its
# pid in STARTED and in the list HELPERS of those running.
start_helper() {
  local socket=$1 log=$2 pid tries=0
  shift 2
  corvane-helper --socket "$socket" "$@" >"$log" 2>&1 &
  pid=$! STARTED=$!
  HELPERS="${HELPERS:-} $pid"
  while [ ! -S "$socket" ] && kill -0 $pid 2>/dev/null && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
  echo "pid $pid, socket $(ls -l "$socket" 2>&1)"
  [ -S "$socket" ]
}
stop_helper() { kill "$1" && wait "$1"; HELPERS=$(echo " $HELPERS " | sed "s/ $1 / /"); }
stub_get() { i2cget -f -y "$BUS" "$@"; }  # -f: the driver holds the address
readings() {  # the monitor class's readings of every device, once
  [ -f /tmp/readings.txt ] || corvane-vm-hwmon read >/tmp/readings.txt 2>&1
  cat /tmp/readings.txt
}
has_reading() { readings | grep -q "$1"; }
uptime_s() { cut -d' ' -f1 /proc/uptime; }
# until_true TRIES COMMAND...: COMMAND run every 0.1 s until it succeeds, at
# most TRIES times; fails when it never did.
until_true() {
  local tries=$1
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}
# status_field NAME: a top-level field of the window program's status file as
# its JSON writes it (strings with their quotes).
status_field() {
  corvane-status --status "$WINDOW_STATUS" --json 2>/dev/null | sed -n "s/^  \"$1\": \(.*\)/\1/p" | sed 's/,$//'
}
# The window program's settings section of this board, tables left out.
board_section() { sed -n "/^\[$BOARD\]\$/,/^\[/p" "$WINDOW_SETTINGS" | grep -v -e '^\[' -e 'Table='; }
registers_are() {  # registers_are FAN-CONFIG PWM: the LM63's fan configuration and PWM value hold these
  [ "$(stub_get $LM63 $LM63_FAN_CONFIG)" = "$1" ] && [ "$(stub_get $LM63 $LM63_PWM)" = "$2" ]
}
status_mode_is() { [ "$(status_field modeCode)" = "$1" ]; }
status_or_window_gone() { [ -f "$WINDOW_STATUS" ] || ! kill -0 "$WINDOW" 2>/dev/null; }
# The times the helper put a client's fans back because it left without doing so.
helper_drops() { grep -c 'without clearing its restore list' /tmp/helper.log; }
lm63_registers() { echo "fan configuration $(stub_get $LM63 $LM63_FAN_CONFIG), PWM value $(stub_get $LM63 $LM63_PWM)"; }

# Each check is a function check_<name> that prints its detail (its last line
# is reported) and succeeds or fails; CHECKS lists them in the order they run.
CHECKS="drivers_bound helper_serves probe_lists nvme_temperature lm90_temperatures lm63_fan steer_duty drop_restores"
CHECKS="$CHECKS window_first_start window_settings window_status window_takes_fan window_quiet_duty window_exit_restores"
[ "$MACHINE" = q35 ] && CHECKS="$CHECKS edid_header kernel_host_edid clockgen_detect clockgen_bus_clock bound_later_refused smbus_driver_unloads ich_ports_edid"

# The guest kernel's nvme, lm90 and lm63 drivers present their hwmon devices:
# two stub chips, programmed like an LM90 and an LM63 with a turning fan, bound
# through new_device, and QEMU's NVMe disk.
check_drivers_bound() {
  modprobe i2c-stub chip_addr=$LM90,$LM63,$CLOCKGEN && modprobe i2c-dev && modprobe lm90 && modprobe lm63 &&
    modprobe nvme || return 1
  # q35: i2c-i801 takes the ICH9 SMBus before the helper looks for its adapter.
  if [ "$MACHINE" = q35 ]; then modprobe i2c-i801 || return 1; fi
  BUS=$(adapter "SMBus stub driver") || { echo "no i2c-stub adapter"; return 1; }
  stub $LM90 $LM90_LOCAL 38 && stub $LM90 $LM90_REMOTE 45 && stub $LM90 $LM90_REMOTE_LOW 0x80 || return 1  # remote 45.5
  stub $LM63 $LM63_CONFIG 0x04 && stub $LM63 $LM63_LOCAL 41 && stub $LM63 $LM63_REMOTE 48 || return 1
  stub $LM63 $LM63_TACH_LSB 0xd0 && stub $LM63 $LM63_TACH_MSB 0x07 || return 1  # count 2000: 2700 RPM
  stub $LM63 $LM63_PWM_FREQ 51 && stub $LM63 $LM63_PWM $START_PWM_REGISTER && stub $LM63 $LM63_FAN_CONFIG $START_FAN_CONFIG || return 1
  echo lm90 $LM90 >"/sys/bus/i2c/devices/i2c-$BUS/new_device"
  echo lm63 $LM63 >"/sys/bus/i2c/devices/i2c-$BUS/new_device"
  local nvme tries=0
  # The disk's driver probes it asynchronously.
  until nvme=$(grep -l '^nvme$' /sys/class/hwmon/hwmon*/name 2>/dev/null) || [ $tries -ge 50 ]; do
    sleep 0.1; tries=$((tries + 1))
  done
  echo "i2c-$BUS: lm90 $LM90 $(hwmon_of $LM90), lm63 $LM63 $(hwmon_of $LM63); nvme ${nvme%/name}"
  [ -n "$(hwmon_of $LM90)" ] && [ -n "$(hwmon_of $LM63)" ] && [ -n "$nvme" ]
}

# corvane-helper serves this machine (no stand-in folders) on its socket.
check_helper_serves() { start_helper $SOCKET /tmp/helper.log && HELPER=$STARTED; }

# corvane-probe, through the helper, names the three devices by what survives a reboot.
check_probe_lists() {
  corvane-probe >/tmp/probe.txt 2>&1
  local status=$? found
  found=$(grep -E '^Kernel hwmon:' /tmp/probe.txt | sed 's/^Kernel hwmon: *//; s/ (.*//' | tr '\n' ' ')
  echo "exit $status; hwmon devices: $found; $(grep -E '^(Hardware monitor|cpuTempSource):' /tmp/probe.txt | tr '\n' ';')"
  [ $status = 0 ] && echo "$found" | grep -q "nvme@" && echo "$found" | grep -q "lm90@$BUS-004c" &&
    echo "$found" | grep -q "lm63@$BUS-004e"
}

# The hwmon monitor class reads the NVMe controller's composite temperature.
check_nvme_temperature() {
  local line
  line=$(readings | grep -E '^nvme@[^ ]+ temp1 ')
  echo "${line:-no nvme temp1 in: $(readings | tr '\n' ';')}"
  echo "$line" | awk '{ exit !($3 > 0 && $3 < 100) }'
}

# ... the LM90's local and remote temperatures as the stub holds them.
check_lm90_temperatures() {
  readings | grep "^lm90@" | tr '\n' ';'
  echo
  has_reading "^lm90@$BUS-004c temp1 38.00 " && has_reading "^lm90@$BUS-004c temp2 45.50 "
}

# ... the LM63's fan from its tachometer count, and its temperatures.
check_lm63_fan() {
  readings | grep "^lm63@" | tr '\n' ';'
  echo
  has_reading "^lm63@$BUS-004e fan1 2700$" && has_reading "^lm63@$BUS-004e temp1 41.00 "
}

# The class takes the LM63's pwm1 into software control and sets a duty through
# the helper: the chip's fan configuration and PWM value registers hold it.
check_steer_duty() {
  mkfifo /tmp/steer-in /tmp/steer-out
  corvane-vm-hwmon steer "lm63@$BUS-004e" 1 $DUTY </tmp/steer-in >/tmp/steer-out 2>&1 &
  STEER=$!
  exec 3>/tmp/steer-in 4</tmp/steer-out
  local said fan_config pwm
  read -r said <&4
  fan_config=$(stub_get $LM63 $LM63_FAN_CONFIG) pwm=$(stub_get $LM63 $LM63_PWM)
  echo "$said; registers: fan configuration $fan_config, PWM value $pwm (expected $HOST_FAN_CONFIG, $DUTY_REGISTER)"
  [ "$said" = "steered lm63@$BUS-004e pwm1 $DUTY enable 1" ] && [ "$fan_config" = $HOST_FAN_CONFIG ] &&
    [ "$pwm" = $DUTY_REGISTER ]
}

# The program leaves without putting anything back: the helper, at the drop of
# its connection, writes pwm1 and pwm1_enable as found at start.
check_drop_restores() {
  exec 3>&-
  wait "$STEER"
  exec 4<&-
  # The helper performs the writes when it sees the connection close.
  local tries=0 fan_config pwm
  until [ "$(stub_get $LM63 $LM63_FAN_CONFIG)" = "$START_FAN_CONFIG" ] || [ $tries -ge 50 ]; do
    sleep 0.1; tries=$((tries + 1))
  done
  fan_config=$(stub_get $LM63 $LM63_FAN_CONFIG) pwm=$(stub_get $LM63 $LM63_PWM)
  echo "registers: fan configuration $fan_config (at start $START_FAN_CONFIG), PWM value $pwm (at start $START_PWM_REGISTER); helper: $(grep -o 'performed its .*' /tmp/helper.log)"
  [ "$fan_config" = $START_FAN_CONFIG ] && [ "$pwm" = $START_PWM_REGISTER ] &&
    grep -q 'performed its 2 attribute writes' /tmp/helper.log
}

# The window program's first start on this board: alice starts corvane on Qt's
# offscreen platform through the helper's socket, in her folder with a fresh
# settings file. Its only section, named as the DMI tables name the board,
# holds the fan tables of an earlier calibration and nothing else: discovery
# fills in the rest, and the tables spare the calibration (on this stub it
# would walk its 38 points for a fan whose tachometer follows no duty). The
# program publishes its status file once it samples.
check_window_first_start() {
  BOARD=$(cat /sys/class/dmi/id/board_name)
  mkdir -p "$WINDOW_HOME" "$WINDOW_RUNTIME"
  printf '[%s]\nFanCpuCtrlCntRPMTable=%s\nFanCorvaneCntRPMTable=%s\n' "$BOARD" "$CPU_FAN_TABLE" "$SYS_FAN_TABLE" >"$WINDOW_SETTINGS"
  mkfifo "$WINDOW_CONTROL"
  chown -R $WINDOW_UID:$WINDOW_UID "$WINDOW_HOME" "$WINDOW_RUNTIME"
  chmod 0700 "$WINDOW_RUNTIME"
  local started
  started=$(uptime_s)
  DROPS_BEFORE_WINDOW=$(helper_drops)
  (cd "$WINDOW_HOME" && exec su -s /bin/sh $WINDOW_USER -c "exec env HOME=$WINDOW_HOME XDG_RUNTIME_DIR=$WINDOW_RUNTIME \
    QT_QPA_PLATFORM=offscreen corvane --control $WINDOW_CONTROL") >/tmp/window.log 2>&1 &
  WINDOW=$!
  until_true 600 status_or_window_gone
  echo "$(cat /proc/$WINDOW/comm 2>/dev/null) pid $WINDOW: $(grep -E '^(Uid|Groups):' /proc/$WINDOW/status 2>/dev/null |
    tr -s '\t\n' '  ')status file after $(awk "BEGIN { print $(uptime_s) - $started }") s"
  [ "$(cat /proc/$WINDOW/comm)" = corvane ] && grep -qE "^Uid:[[:space:]]+${WINDOW_UID}[[:space:]]" /proc/$WINDOW/status &&
    grep -qE "^Groups:.*[[:space:]]$HELPER_GID([[:space:]]|\$)" /proc/$WINDOW/status && [ -f "$WINDOW_STATUS" ]
}

# Discovery filled the board's section: the LM63 as the monitor, named by its
# driver and parent device (never hwmonN, which changes between boots), its
# first temperature as the processor's, its one turning fan and its pwm as the
# CPU fan, no system fan, and the program's fan control on.
check_window_settings() {
  board_section | tr '\n' ' '
  echo
  local line
  for line in AppControlFan=1 "HwmonDevice=lm63@$BUS-004e" CPUTemp=1 CPUFan=1 CPUFanCtrl=1 SYSFan=0 SYSFanCtrl=0; do
    board_section | grep -qxF "$line" || { echo "no $line in [$BOARD]"; return 1; }
  done
  ! grep -q 'hwmon[0-9]' "$WINDOW_SETTINGS"
}

# The status file names the board and its monitor, and shows the LM63's
# temperature and fan speed as the guest's lm63 driver gives them.
check_window_status() {
  local field
  for field in boardModel kernelMonitor kernelMonitorGone cpuTempSource cpuTempC cpuFanRpm maxDuty; do
    printf '%s %s; ' $field "$(status_field $field)"
  done
  echo
  [ "$(status_field boardModel)" = "\"$BOARD\"" ] && [ "$(status_field kernelMonitor)" = "\"lm63@$BUS-004e\"" ] &&
    [ "$(status_field kernelMonitorGone)" = false ] && [ "$(status_field cpuTempSource)" = '"monitor"' ] &&
    [ "$(status_field cpuTempC)" = 41.0 ] && [ "$(status_field cpuFanRpm)" = 2700 ] && [ "$(status_field maxDuty)" = 255 ]
}

# With its tables loaded and no mode chosen yet, the program holds the fan it
# took into software control at full duty.
check_window_takes_fan() {
  echo "registers: $(lm63_registers) (expected $HOST_FAN_CONFIG, $FULL_DUTY_REGISTER)"
  registers_are $HOST_FAN_CONFIG $FULL_DUTY_REGISTER
}

# Quiet, chosen through the command pipe as from the window's button, writes
# its fixed duty: the lowest trusted point of the tables, which the program
# derived at its start and stored.
check_window_quiet_duty() {
  echo quiet >"$WINDOW_CONTROL"
  until_true 300 registers_are $HOST_FAN_CONFIG $QUIET_REGISTER
  until_true 300 status_mode_is 1
  echo "$(board_section | grep Qui_CpuFanctrlValue); status modeCode $(status_field modeCode); registers: $(lm63_registers) (expected $HOST_FAN_CONFIG, $QUIET_REGISTER)"
  board_section | grep -qx "Qui_CpuFanctrlValue=$QUIET_DUTY" && status_mode_is 1 &&
    registers_are $HOST_FAN_CONFIG $QUIET_REGISTER
}

# SIGTERM is a confirmed exit: the program puts pwm1 and pwm1_enable back as it
# found them (the chip's own lookup table at 50 %) and clears the helper's
# restore list (the helper's log says when it had to restore at a drop), and
# removes its status file.
check_window_exit_restores() {
  kill -TERM "$WINDOW"
  local status=0 drops
  wait "$WINDOW" || status=$?
  WINDOW=
  drops=$(($(helper_drops) - DROPS_BEFORE_WINDOW))
  echo "exit $status; registers: $(lm63_registers) (at start $START_FAN_CONFIG, $START_PWM_REGISTER); restores by the helper: $drops; status file $([ -e "$WINDOW_STATUS" ] && echo left || echo removed)"
  [ $status = 0 ] && registers_are $START_FAN_CONFIG $START_PWM_REGISTER && [ $drops = 0 ] && [ ! -e "$WINDOW_STATUS" ]
}

# q35: the guest's i2c-i801 owns the ICH9 SMBus, where QEMU's EDID chip answers
# at 0x50; i2c-dev reads its header byte by byte.
check_edid_header() {
  local header="" offset
  I801=$(adapter "SMBus I801 adapter") || { echo "no i2c-i801 adapter"; return 1; }
  for offset in 0 1 2 3 4 5 6 7; do header="$header $(i2cget -y "$I801" $EDID $offset)"; done
  echo "i2c-$I801 (i2c-i801) $EDID:$header"
  [ "$header" = " 0x00 0xff 0xff 0xff 0xff 0xff 0xff 0x00" ]
}

# The program's kernel host class, through the helper's SMBus requests on the
# adapter the helper found for the ICH9 function, reads the same header byte by
# byte and as a block; the EEPROM is read-only to it: the helper refuses a write.
check_kernel_host_edid() {
  local said
  said=$(corvane-vm-smbus edid "$I801" 2>&1)
  echo "$said; helper: $(grep -o -E 'serving SMBus transactions on [^ ]+|refused an SMBus write[^;]*' /tmp/helper.log | tr '\n' ';')"
  [ "$said" = "bytes $EDID_HEADER; block $EDID_HEADER; write refused" ] && grep -q "on /dev/i2c-$I801 " /tmp/helper.log &&
    grep -q 'refused an SMBus write' /tmp/helper.log
}

# The i2c-stub bus stands for the south bridge's: a second helper is shown a
# sysfs where the stub's adapter is the ICH9 function's (the PCI devices are
# the real ones), so it serves that adapter's transactions. The CY28405 class,
# on the kernel host class, finds the chip programmed there by its Detect.
# i2c-stub has no SMBus block transfers: the class's block reads and writes
# take I2C block transfers, checked through I2C_FUNCS.
check_clockgen_detect() {
  stub $CLOCKGEN $CY_IDENT 0x48 && stub $CLOCKGEN $CY_SELECT 0x1e && stub $CLOCKGEN $CY_COUNT 15 &&
    stub $CLOCKGEN $CY_PLL_N 0x64 && stub $CLOCKGEN $CY_PLL_M 0x30 || return 1  # N 200
  mkdir -p /tmp/stub-sysfs/bus/pci /tmp/stub-sysfs/class/i2c-adapter/i2c-$BUS
  ln -s /sys/bus/pci/devices /tmp/stub-sysfs/bus/pci/devices
  ln -s /sys/bus/pci/devices/$SMBUS_FUNCTION /tmp/stub-sysfs/class/i2c-adapter/i2c-$BUS/device
  start_helper $CLOCKGEN_SOCKET /tmp/stub-helper.log --sysfs-root /tmp/stub-sysfs --device-root /dev || return 1
  local said
  said=$(corvane-vm-smbus --socket $CLOCKGEN_SOCKET clockgen "$BUS" 2>&1)
  echo "i2c-$BUS $CLOCKGEN: $said; helper: $(grep -o 'serving SMBus transactions on [^ ]*' /tmp/stub-helper.log)"
  [ "$said" = "host 103; CY28405 found" ]
}

# A bus clock set through the class rewrites the stub's PLL registers as the
# chip's block write lays them down.
check_clockgen_bus_clock() {
  local said n m enable
  said=$(corvane-vm-smbus --socket $CLOCKGEN_SOCKET clockgen "$BUS" $SET_MHZ 2>&1)
  n=$(stub_get $CLOCKGEN $CY_PLL_N) m=$(stub_get $CLOCKGEN $CY_PLL_M) enable=$(stub_get $CLOCKGEN $CY_ENABLE)
  echo "$said; PLL registers: N $n, M $m (expected $SET_PLL_N, $SET_PLL_M), enable $enable"
  [ "$said" = "host 103; CY28405 found; set $SET_MHZ MHz" ] && [ "$n" = $SET_PLL_N ] && [ "$m" = $SET_PLL_M ] &&
    [ "$enable" = 0x01 ]
}

# The second helper started while the kernel's lm90 held 0x4c on the stub
# bus. Unbound, the address is served through it; bound again while the
# helper runs, the kernel refuses the address, and so does the helper, saying why.
check_bound_later_refused() {
  local free held
  echo $LM90 >"/sys/bus/i2c/devices/i2c-$BUS/delete_device" || return 1
  free=$(corvane-vm-smbus --socket $CLOCKGEN_SOCKET byte "$BUS" $LM90 $LM90_LOCAL 2>&1)
  echo lm90 $LM90 >"/sys/bus/i2c/devices/i2c-$BUS/new_device" || return 1
  held=$(corvane-vm-smbus --socket $CLOCKGEN_SOCKET byte "$BUS" $LM90 $LM90_LOCAL 2>&1)
  echo "lm90 unbound: $free; bound again ($(readlink "/sys/bus/i2c/devices/$BUS-004c/driver")): $held;" \
    "stub-helper: $(grep -o 'the kernel refuses SMBus address [^:]*' /tmp/stub-helper.log)"
  [ "$free" = "read 0x26" ] && [ "$held" = refused ] &&
    grep -q "the kernel refuses SMBus address $LM90 on adapter $BUS:" /tmp/stub-helper.log
}

# The first helper still runs, no client connected: it holds /dev/i2c-N only
# while a client uses it, so the SMBus driver unloads (an open device would
# make rmmod fail with EBUSY).
check_smbus_driver_unloads() {
  kill -0 "$HELPER" || { echo "the first helper is not running"; return 1; }
  local said status
  said=$(rmmod i2c_i801 2>&1)
  status=$?
  echo "rmmod i2c_i801 beside the running helper: exit $status $said; $SMBUS_FUNCTION driver:" \
    "$(readlink /sys/bus/pci/devices/$SMBUS_FUNCTION/driver || echo none); helper: $(grep -o 'holds i2c-[0-9]* only while [a-z ]*' /tmp/helper.log)"
  [ $status = 0 ] && [ ! -e /sys/bus/pci/devices/$SMBUS_FUNCTION/driver ] &&
    grep -q "holds i2c-$I801 only while a client uses it" /tmp/helper.log
}

# With i2c-i801 gone from the ICH9 function (unloaded above; unbound here if
# that failed), a helper started then serves the controller's ports, and the
# program's own ICH host class (ICH9 taken as an ICH5) reads the same header
# on them.
check_ich_ports_edid() {
  stop_helper "$HELPER"
  if [ -e /sys/bus/pci/devices/$SMBUS_FUNCTION/driver ]; then
    echo $SMBUS_FUNCTION >/sys/bus/pci/drivers/i801_smbus/unbind || return 1
  fi
  start_helper /run/corvane/ports /tmp/ports-helper.log || return 1
  local said
  said=$(corvane-vm-smbus --socket /run/corvane/ports ports 2>&1)
  echo "$said; helper: $(grep -o 'SMBus host [^;]*' /tmp/ports-helper.log)"
  echo "$said" | grep -q "^host 103 at .*; bytes $EDID_HEADER\$"
}

echo "TIME checks-start $(cut -d' ' -f1 /proc/uptime)"
for name in $CHECKS; do
  if "check_$name" >/tmp/detail 2>&1; then result=PASS; else result=FAIL; fi
  echo "$result $name: $(tail -n1 /tmp/detail)"
  [ $result = PASS ] || sed "s/^/  $name| /" /tmp/detail
done
echo "TIME checks-end $(cut -d' ' -f1 /proc/uptime)"
[ -n "${WINDOW:-}" ] && kill "$WINDOW" && wait "$WINDOW"
for pid in ${HELPERS:-}; do kill "$pid" && wait "$pid"; done
sed 's/^/  window| /' /tmp/window.log 2>/dev/null
sed 's/^/  helper| /' /tmp/helper.log
[ -f /tmp/stub-helper.log ] && sed 's/^/  stub-helper| /' /tmp/stub-helper.log
[ -f /tmp/ports-helper.log ] && sed 's/^/  ports-helper| /' /tmp/ports-helper.log
sed 's/^/  probe| /' /tmp/probe.txt 2>/dev/null
echo END
poweroff -f
EOF
}

run_kernel_vm() {
  local accel kernel
  kernel=$KERNEL_ROOT/boot/vmlinuz-$KVER
  accel=$(qemu_accel)
  truncate -s 16M "$WORK/nvme.img"
  local extra=()
  # shellcheck disable=SC2054 # the commas are QEMU's
  [ "$MACHINE" = q35 ] && extra+=(-device i2c-ddc,address=0x50)  # on the ICH9 SMBus
  # A board name in the DMI tables, as every real board has: the program takes
  # the kernel's drivers on a board that is none of its reference boards.
  extra+=(-smbios "type=2,manufacturer=Corvane,product=Corvane VM Board")
  log "booting ($MACHINE, $accel; at most ${TIMEOUT}s; serial console in $WORK/console.log)"
  timeout "$TIMEOUT" qemu-system-x86_64 -machine "$MACHINE" -accel "$accel" -m 512 -smp 1 \
    -kernel "$kernel" -initrd "$WORK/initramfs.gz" -append "console=ttyS0 panic=-1 quiet" \
    -drive if=none,id=disk,file="$WORK/nvme.img",format=raw -device nvme,serial=corvane,drive=disk \
    "${extra[@]}" -nic none -nographic -no-reboot </dev/null >"$WORK/console.log" 2>&1 ||
    log "QEMU ended with status $? (124: the ${TIMEOUT}s timeout)"
}

kernel_main() {
  local start results
  start=$(date +%s)
  install_own_packages
  if ! { [ "$(qemu_accel)" = kvm ] || qemu-system-x86_64 -accel help | grep -qx tcg; }; then
    log "QEMU here has neither KVM nor TCG: no guest can run"
    exit 77
  fi
  mkdir -p "$CACHE"
  WORK=$(mktemp -d "$CACHE/run.XXXXXX")
  KERNEL_ROOT=$(kernel_cache)
  KVER=$(ls "$KERNEL_ROOT/lib/modules")
  log "building $GUEST_TARGETS in build/"
  build_guest_programs
  make_initramfs
  local booted
  booted=$(date +%s)
  run_kernel_vm
  results=$(tr -d '\r' <"$WORK/console.log")
  echo "$results" | grep -a -E '^(PASS|FAIL) ' || true
  log "$(echo "$results" | grep -a -E '^TIME ' | tr '\n' ' ')(guest uptime, s); VM $(($(date +%s) - booted)) s, whole run $(($(date +%s) - start)) s"
  if ! echo "$results" | grep -aqx END; then
    log "the checks did not finish; the console's end:"
    tail -n 40 "$WORK/console.log" >&2
    exit 1
  fi
  if echo "$results" | grep -aq '^FAIL '; then
    echo "$results" | grep -a -E '^  [a-z_]+\| ' >&2 || true
    exit 1
  fi
}
