#!/usr/bin/env bash
# One entry for a fresh Debian 12 machine:
#   scripts/dev.sh run [options]  installs what is missing, builds, runs the program
#   scripts/dev.sh test           installs what is missing, builds, runs every test
#                                 (as root: also the kernel's drivers on an emulated PC;
#                                 CORVANE_VM_TEST=1: also scripts/vm-test.sh, the package on one)
#   scripts/dev.sh package        builds the Debian package and prints its path
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# Paths below the checkout are hashed relative to it and the build folder is
# not hashed, so every clone of the project shares the compiler cache.
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1

install_missing() {
  local wanted missing=()
  mapfile -t wanted < <(grep -v '^#' scripts/debian-packages.txt | grep -v '^$')
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. As root, run:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# The number tests also run under a locale whose decimal separator is a comma;
# it is generated once when this runs as root, else those cases are skipped.
ensure_comma_locale() {
  locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$' && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Locale de_DE.UTF-8 missing: the comma-locale tests will be skipped." >&2
    echo "  As root, run: localedef -i de_DE -f UTF-8 de_DE.UTF-8" >&2
    return 0
  fi
  echo "Generating the locale de_DE.UTF-8 for the comma-locale tests"
  localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 ||
    echo "Could not generate de_DE.UTF-8: the comma-locale tests will be skipped." >&2
}

# build DIR [cmake options...]: everything
build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}

# build_target DIR TARGET [cmake options...]: only TARGET and what it needs
build_target() {
  local dir=$1 target=$2; shift 2
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --target "$target"
}

# Each stage's wall time, printed at the end whether the run passed or not.
STAGE_NAMES=() STAGE_TIMES=() STAGE_START=0 RUN_START=$SECONDS
stage() {
  stage_end
  echo "== $1"
  STAGE_NAMES+=("$1")
  STAGE_START=$SECONDS
}
stage_end() {
  [ ${#STAGE_NAMES[@]} -gt ${#STAGE_TIMES[@]} ] && STAGE_TIMES+=($((SECONDS - STAGE_START)))
  return 0
}
print_stage_times() {
  stage_end
  [ ${#STAGE_NAMES[@]} -eq 0 ] && return 0
  echo "== stage times"
  local i
  for i in "${!STAGE_NAMES[@]}"; do
    printf '%6s  %s\n' "$(minutes "${STAGE_TIMES[$i]:-0}")" "${STAGE_NAMES[$i]}"
  done
  printf '%6s  total\n' "$(minutes $((SECONDS - RUN_START)))"
}
minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# Test folders whose code runs threads: the ThreadSanitizer build runs these
# (the others hold pure values and run under AddressSanitizer).
TSAN_TEST_AREAS="engine;balance;calibration;control;channel;helper;sim;settings;status"

run_tests() {
  local dir=$1
  (cd "$dir" && ctest --output-on-failure -j2 --timeout 600)
}

# The kernel back ends on the guest kernel's own drivers in an emulated q35 PC
# (half a minute; a minute the first time, which fetches Debian's kernel):
# as root only, as it may install QEMU, and only where QEMU can run a guest.
kernel_drivers_vm() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "-- skipped: the emulated PC runs only as root"
    return 0
  fi
  local status=0
  scripts/vm-test.sh --kernel-drivers --machine q35 || status=$?
  case $status in
    0) ;;
    77) echo "-- skipped: QEMU here can run no guest (neither KVM nor TCG)" ;;
    *) return "$status" ;;
  esac
}

# The program reads Corvane.ini from its current folder: run it in run/, which
# gets a copy of the sample settings once (a user's edits there are kept).
cmd_run() {
  install_missing
  build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  mkdir -p run
  [ -f run/Corvane.ini ] || cp share/Corvane.ini run/Corvane.ini
  cd run
  local program=("$ROOT/build/app/corvane" --simulate "$@")
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "${program[@]}"
  fi
  run_headless "${program[@]}"
}

# No display: the program runs on a virtual X server of its own, and its live
# readings are printed from the status file until Ctrl+C ends it.
run_headless() {
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): running on a virtual X server (Xvfb)."
  echo "Live readings follow every 5 seconds (the status file's pace); stop with Ctrl+C."
  local fd_file status="$PWD/status.json"
  fd_file=$(mktemp)
  # Its own session: Ctrl+C reaches the program, which ends before its display does.
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
  XVFB_PID=$!
  trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$fd_file")"
  rm -f "$fd_file"
  "$@" --status "$status" &
  PROGRAM_PID=$!
  trap 'kill -TERM "$PROGRAM_PID" 2>/dev/null || true' INT TERM
  while kill -0 "$PROGRAM_PID" 2>/dev/null; do
    sleep 5 || true
    if [ -f "$status" ]; then
      echo "----"
      "$ROOT/build/status/corvane-status" --status "$status" || true
    fi
  done
  wait "$PROGRAM_PID" || true
}

cmd_test() {
  install_missing
  ensure_comma_locale
  trap print_stage_times EXIT
  # README.md and docs/: every link resolves, every command names what exists.
  stage "docs: links and commands"
  python3 scripts/check-docs.py
  stage "build (RelWithDebInfo)"
  build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  stage "test (RelWithDebInfo)"
  run_tests build
  stage "kernel drivers on an emulated PC (scripts/vm-test.sh --kernel-drivers)"
  kernel_drivers_vm
  # One simulated hour through the helper, at 100 times real time, on a board
  # of chips on raw ports and on the kernel board; memory may grow by less than
  # 1 MB over each second half hour.
  stage "soak: one simulated hour on QRS and on KRN"
  scripts/soak.sh 1 --boards QRS,KRN --speed 100 --warmup 0.5 --build build
  # The sanitizer builds build the test programs and what they run, nothing more.
  stage "build with AddressSanitizer and UndefinedBehaviorSanitizer"
  build_target build-asan corvane_tests -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=address,undefined \
    -DCORVANE_BENCH=OFF
  stage "test with AddressSanitizer and UndefinedBehaviorSanitizer"
  ASAN_OPTIONS=detect_leaks=1 run_tests build-asan
  stage "build with ThreadSanitizer (threaded areas, without the Qt window)"
  build_target build-tsan corvane_tests -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=thread -DCORVANE_GUI=OFF \
    -DCORVANE_BENCH=OFF "-DCORVANE_TEST_ONLY=$TSAN_TEST_AREAS"
  stage "test with ThreadSanitizer"
  TSAN_OPTIONS=halt_on_error=1 run_tests build-tsan
  if [ -f fuzz/CMakeLists.txt ]; then
    stage "build the fuzz targets"
    build_target build-fuzz corvane_fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON \
      -DCORVANE_GUI=OFF -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF
    stage "short fuzz runs"
    for f in build-fuzz/fuzz/fuzz_*; do
      [ -x "$f" ] || continue
      echo "-- $(basename "$f")"
      "$f" -max_total_time=20 -print_final_stats=0 2>&1 | tail -1
    done
  fi
  # The real back ends on an emulated PC: root, the network (the first time)
  # and some minutes, so only when asked.
  if [ "${CORVANE_VM_TEST:-0}" = 1 ]; then
    stage "emulated PC (scripts/vm-test.sh)"
    scripts/vm-test.sh
  fi
}

# The Debian package, built in build-package/ with the prefix /usr and the
# systemd units where Debian 12 keeps a package's units; lintian's verdict on
# it when lintian is installed; the package's path last.
cmd_package() {
  install_missing
  build build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCORVANE_SYSTEMD_UNITDIR=/lib/systemd/system -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF
  (cd build-package && cpack -G DEB >/dev/null)
  local deb
  deb=$(ls -t "$ROOT"/build-package/corvane_*.deb | head -n1)
  if command -v lintian >/dev/null; then
    echo "== lintian"
    lintian "$deb" || true
  fi
  echo "$deb"
}

case "${1:-}" in
  run) shift; cmd_run "$@" ;;
  test) cmd_test ;;
  package) cmd_package ;;
  *) echo "usage: scripts/dev.sh run [options] | scripts/dev.sh test | scripts/dev.sh package" >&2; exit 2 ;;
esac
