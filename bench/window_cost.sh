#!/usr/bin/env bash
# Measures what the program costs as a desktop window, side by side in the same
# run with the floor its fixed cycles allow (bench/floor_window), with a bare Qt
# window (bench/bare_window) and with itself reaching the board through
# corvane-helper, on a private Xvfb server, and prints Markdown tables. See --help.
set -euo pipefail
# shellcheck disable=SC2016  # Markdown backticks inside single quotes are meant literally

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=$ROOT/build-figures
DURATION=60
RUNS=5
COLD_RUNS=3
WINDOWS=3
SETTLE=5
PHASES=startup,running,requests

usage() {
  cat <<EOF
usage: bench/window_cost.sh [options]

Starts private Xvfb servers (one for each case, as windows in one place would
cover each other), each with a stand-in system tray, and times
and samples 'corvane --simulate QRS' against the floor (bench/floor_window: the
program's window and sample updates, threads that only keep its cycles and the
LM90 reading's settle waits) and a bare Qt 6 window of the same size and label
count (bench/bare_window). Each
program runs in a fresh folder holding a copy of share/Corvane.ini, with its
own XDG_RUNTIME_DIR.

  --build DIR        build folder holding app/corvane, helper/corvane-helper
                     and bench/floor_window/corvane-floor-window (default:
                     build-figures). The bare window and corvane-xwatch are
                     taken from DIR/bench/bare_window, else built on their own
                     in DIR/bare_window-standalone.
  --runs N           warm start-up runs per program, after one discarded (default $RUNS)
  --cold-runs N      cold start-up runs per program, page cache dropped before
                     each; needs root; 0 skips them (default $COLD_RUNS)
  --settle S         seconds a started program sits before its memory is read
                     or its sampling window opens (default $SETTLE)
  --duration S       length of one running-cost window in seconds (default $DURATION)
  --windows N        running-cost windows; medians are taken (default $WINDOWS)
  --only PHASES      startup, running, requests and/or sensor, comma-separated
                     (default: startup,running,requests)
  -h, --help         this text

Start-up: time from fork to the window first holding drawn pixels, and to its
mapping. Running cost: all twelve cases run at once over each window, each shown
and hidden: the program on the in-process QRS board, the same program reaching
'corvane-helper --simulate QRS' through its socket (program and helper
counted together), the program on the simulated kernel board KRN through
'corvane-helper --simulate KRN --sysfs-root DIR' (it reads the tree in DIR
itself, as on a board the kernel drives; program and helper counted together;
the helper also renews the simulated tree every second),
the floor, the floor of a board without the LM90 (the kernel board's: no SMBus
waits), and the bare window updating every 1.5 s. Where a helper runs, the
program's own figures are given too ("alone"). CPU
time from the threads' scheduler run time (/proc/PID/task/*/schedstat, ns) and
from utime+stime (/proc/PID/stat, clock ticks), scaled to an hour; wake-ups as
voluntary+involuntary context switches of all threads (/proc/PID/task/*/status);
VmRSS at the end of the window.

Driver requests (--only requests): the program on QRS, hidden, in process and
through the helper, and on KRN through the helper, side by side, with --count-requests, for one window of
--duration seconds; the requests of each thread by what they touch, per cycle.

Sensor cost (--only sensor): the program on QRS, hidden, under a steady 10 %
load scenario, with its LM90 read every sampling and control cycle, side by
side with the same run whose scenario silences the LM90 from the start (so
discovery finds none and the monitor channel gives the CPU temperature);
figures as for the running cost, over the same windows.
EOF
}

while [ $# -gt 0 ]; do
  case $1 in
    --build) BUILD=$(cd "$2" && pwd); shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --cold-runs) COLD_RUNS=$2; shift 2 ;;
    --settle) SETTLE=$2; shift 2 ;;
    --duration) DURATION=$2; shift 2 ;;
    --windows) WINDOWS=$2; shift 2 ;;
    --only) PHASES=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown option: $1 (see --help)" >&2; exit 2 ;;
  esac
done
COMMAND="bench/window_cost.sh --build ${BUILD#"$ROOT"/} --runs $RUNS --cold-runs $COLD_RUNS --settle $SETTLE"
COMMAND+=" --duration $DURATION --windows $WINDOWS --only $PHASES"

CORVANE=$BUILD/app/corvane
HELPER=$BUILD/helper/corvane-helper
FLOOR=$BUILD/bench/floor_window/corvane-floor-window
for program in "$CORVANE" "$HELPER" "$FLOOR"; do
  [ -x "$program" ] || { echo "no $program: build corvane, corvane-helper and corvane-floor-window first" >&2; exit 1; }
done
TOOLS=$BUILD/bench/bare_window
if [ ! -x "$TOOLS/corvane-bare-window" ] || [ ! -x "$TOOLS/corvane-xwatch" ]; then
  TOOLS=$BUILD/bare_window-standalone
  cmake -S "$HERE/bare_window" -B "$TOOLS" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$TOOLS" -j2 >/dev/null
fi
BARE=$TOOLS/corvane-bare-window
XWATCH=$TOOLS/corvane-xwatch
CORVANE_TITLE="Corvane Utility"
BARE_TITLE="Qt Bare Window"

declare -A LIVE=()  # processes this script started and has not ended yet, by pid
SCRATCH=
RUNTIME_ROOT=
cleanup() {
  local pid
  for pid in "${!LIVE[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -z "$SCRATCH" ] || rm -rf "$SCRATCH"
  [ -z "$RUNTIME_ROOT" ] || [ "$RUNTIME_ROOT" = "$SCRATCH" ] || rm -rf "$RUNTIME_ROOT"
}
trap cleanup EXIT
SCRATCH=$(mktemp -d /tmp/corvane-window-cost-XXXXXX)
# The programs' runtime folders (XDG_RUNTIME_DIR, where the status file is
# published) go on a memory file system, as a desktop session's /run/user/UID is.
RUNTIME_ROOT=$SCRATCH
if [ -d /dev/shm ] && [ -w /dev/shm ]; then RUNTIME_ROOT=$(mktemp -d /dev/shm/corvane-window-cost-XXXXXX); fi

# --- the X servers and the trays ---------------------------------------------
# The programs centre their windows, and without a window manager windows of the
# same place cover each other: a covered window is not exposed and paints
# nothing. So each running case gets an X server (and a stand-in tray) of its
# own, and the start-up runs get one more.
declare -A DISPLAY_OF=()  # X display number, by case ("startup" for the start-up runs)
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY  # the X11 tray path, as on a plain X desktop
export QT_QPA_PLATFORM=xcb
start_display() {
  local xfd tfd display ready
  exec {xfd}< <(exec Xvfb -displayfd 1 -br -nolisten tcp -screen 0 1024x768x24 2>>"$SCRATCH/xvfb.log")
  LIVE[$!]=1
  read -r -t 20 -u "$xfd" display || { echo "Xvfb did not start" >&2; cat "$SCRATCH/xvfb.log" >&2; exit 1; }
  exec {tfd}< <(DISPLAY=:$display exec "$XWATCH" tray)
  LIVE[$!]=1
  read -r -t 20 -u "$tfd" ready && [ "$ready" = ready ] || { echo "no tray on :$display" >&2; exit 1; }
  DISPLAY_OF[$1]=$display
}

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)

# A fresh working folder with the sample settings; $2 is the Hidden value. Its
# "run" is a link to a fresh runtime folder.
new_folder() {
  local dir
  dir=$(mktemp -d "$SCRATCH/$1-XXXXXX")
  ln -s "$(mktemp -d "$RUNTIME_ROOT/$1-run-XXXXXX")" "$dir/run"
  chmod 700 "$dir/run/"
  sed "s/^Hidden=.*/Hidden=$2/" "$ROOT/share/Corvane.ini" >"$dir/Corvane.ini"
  [[ $1 == *krn-* ]] && krn_section >>"$dir/Corvane.ini"
  echo "$dir"
}

# The kernel board's section as its first start completes it, with QRS's mode
# settings and fan tables, so that it starts in Normal with Auto Mode on, as
# QRS does, instead of calibrating its fans.
krn_section() {
  printf '\n[Corvane KRN-760 Kernel Board]\nHwmonDevice=nct6799@nct6775.656\nCPUTempDevice=coretemp@coretemp.0\n'
  awk '/^\[/ {qrs = ($0 == "[QRS]")} qrs' "$ROOT/share/Corvane.ini" |
    grep -E '^(AppControlFan|CPUTemp|CPUFan|SYSFan|CPUFanCtrl|SYSFanCtrl|MaxCpuTemp|DeadlineTemp|Default|Nor_|Fuz_|MinScan|Qui_CPUThrottling|Fan.*Table)' |
    grep -vE '^(Fuz_HiGPIO|Nor_OverCPUClk)'
}

median() { sort -g | awk '{v[NR]=$1} END {if (NR==0) print "n/a"; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
range() { sort -g | awk 'NR==1{lo=$1} {hi=$1} END {if (NR) printf "%s-%s", lo, hi}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a ~ /^[0-9.]+$/ && b ~ /^[0-9.]+$/ && b > 0) printf "%.2f", a/b; else print "n/a"}'; }

# --- start-up ---------------------------------------------------------------
# One start of program $1 (corvane|bare); appends "mapped painted rss anon" to $2.
start_once() {
  local dir title program
  dir=$(new_folder "$1" 0)
  if [ "$1" = corvane ]; then title=$CORVANE_TITLE; program=("$CORVANE" --simulate)
  else title=$BARE_TITLE; program=("$BARE" --update); fi
  (cd "$dir" && XDG_RUNTIME_DIR=$dir/run "$XWATCH" start --title "$title" --settle "$3" --log "$dir/log" \
    -- "${program[@]}") | sed -E 's/[a-z_]+=//g' >>"$2"
}

drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }

startup_phase() {
  local i first second
  start_display startup
  export DISPLAY=:${DISPLAY_OF[startup]}
  start_once corvane /dev/null 0  # warm-up: libraries and fonts into the page cache
  start_once bare /dev/null 0
  for ((i = 0; i < RUNS; i++)); do
    if ((i % 2)); then first=bare second=corvane; else first=corvane second=bare; fi
    start_once $first "$SCRATCH/warm-$first" "$SETTLE"
    start_once $second "$SCRATCH/warm-$second" "$SETTLE"
  done
  if ((COLD_RUNS > 0)) && [ -w /proc/sys/vm/drop_caches ]; then
    for ((i = 0; i < COLD_RUNS; i++)); do
      for p in corvane bare; do drop_caches; start_once $p "$SCRATCH/cold-$p" 0; done
    done
  fi
}

column_of() { [ -s "$1" ] && awk -v c="$2" '{print $c}' "$1" || true; }
# "median (min-max)" of column $2 of file $1, each printed with format $3,
# after dividing by $4 (default 1).
cell() {
  [ -s "$1" ] || { echo n/a; return; }
  local values
  values=$(column_of "$1" "$2" | awk -v d="${4:-1}" -v f="$3" '{printf f "\n", $1 / d}')
  echo "$(median <<<"$values" | xargs printf "$3") ($(range <<<"$values"))"
}

startup_report() {
  local cold_note="cold: $COLD_RUNS runs, page cache dropped before each"
  [ -s "$SCRATCH/cold-corvane" ] || cold_note="cold: not measured"
  echo "### Start-up (ms from process start; median (min-max) of $RUNS warm runs; $cold_note)"
  echo
  echo "| program | window mapped, warm | window painted, warm | window painted, cold |" \
    "idle VmRSS after ${SETTLE} s (MB) | of it RssAnon (MB) |"
  echo "|---|---|---|---|---|---|"
  local p name
  for p in corvane bare; do
    if [ $p = corvane ]; then name='`corvane --simulate`'; else name='bare Qt window (`--update`)'; fi
    echo "| $name | $(cell "$SCRATCH/warm-$p" 1 %.0f) | $(cell "$SCRATCH/warm-$p" 2 %.0f) |" \
      "$(cell "$SCRATCH/cold-$p" 2 %.0f) | $(cell "$SCRATCH/warm-$p" 3 %.1f 1024) |" \
      "$(cell "$SCRATCH/warm-$p" 4 %.1f 1024) |"
  done
  local pc bc
  pc=$(column_of "$SCRATCH/warm-corvane" 2 | median); bc=$(column_of "$SCRATCH/warm-bare" 2 | median)
  local cc cb
  cc=$(column_of "$SCRATCH/cold-corvane" 2 | median); cb=$(column_of "$SCRATCH/cold-bare" 2 | median)
  local rc rb ac ab
  rc=$(column_of "$SCRATCH/warm-corvane" 3 | median); rb=$(column_of "$SCRATCH/warm-bare" 3 | median)
  ac=$(column_of "$SCRATCH/warm-corvane" 4 | median); ab=$(column_of "$SCRATCH/warm-bare" 4 | median)
  echo "| program / bare | | $(ratio "$pc" "$bc") | $(ratio "$cc" "$cb") | $(ratio "$rc" "$rb") | $(ratio "$ac" "$ab") |"
  echo
}

# --- running cost -----------------------------------------------------------
CASES=(corvane-shown corvane-hidden helper-shown helper-hidden krn-shown krn-hidden floor-shown floor-hidden
  kfloor-shown kfloor-hidden bare-shown bare-hidden)
REQUEST_CASES=(count-inprocess-hidden count-helper-hidden count-krn-hidden)
declare -A HELPER_OF=()  # a case's helper process, by the program's pid

# Starts corvane-helper on a simulated board serving a socket in $1: QRS, or
# with $2 = KRN the kernel board, its tree in $1/run/sys (on the memory file
# system, as sysfs is). Sets HELPER_PID.
start_helper() {
  local socket=$1/HV_I2cIo i board=(--simulate QRS)
  [ "${2:-}" = KRN ] && board=(--simulate KRN --sysfs-root "$1/run/sys")
  "$HELPER" "${board[@]}" --socket "$socket" --group "$(id -gn)" >"$1/helper.log" 2>&1 &
  HELPER_PID=$!
  LIVE[$HELPER_PID]=1
  for ((i = 0; i < 1000; i++)); do
    [ -S "$socket" ] && return 0
    kill -0 "$HELPER_PID" 2>/dev/null || break
    sleep 0.01
  done
  echo "corvane-helper did not come up" >&2
  cat "$1/helper.log" >&2
  exit 1
}
SENSOR_CASES=(qrs-lm90-hidden qrs-nolm90-hidden)

launch_case() {
  local dir hidden=0
  [ -n "${DISPLAY_OF[$1]:-}" ] || start_display "$1"
  export DISPLAY=:${DISPLAY_OF[$1]}
  [[ $1 == *hidden ]] && hidden=1
  dir=$(new_folder "$1" $hidden)
  case $1 in
    qrs-lm90-*) (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$CORVANE" --simulate QRS \
      --scenario "$SCRATCH/lm90.json" >"$dir/log" 2>&1) & ;;
    qrs-nolm90-*) (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$CORVANE" --simulate QRS \
      --scenario "$SCRATCH/no-lm90.json" >"$dir/log" 2>&1) & ;;
    count-inprocess-*) (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$CORVANE" --simulate QRS \
      --count-requests "$SCRATCH/requests-$1" >"$dir/log" 2>&1) & ;;
    count-helper-*) start_helper "$dir"; (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$CORVANE" \
      --socket "$dir/HV_I2cIo" --count-requests "$SCRATCH/requests-$1" >"$dir/log" 2>&1) & ;;
    count-krn-*) start_helper "$dir" KRN; (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$CORVANE" \
      --socket "$dir/HV_I2cIo" --sysfs-root "$dir/run/sys" --count-requests "$SCRATCH/requests-$1" >"$dir/log" 2>&1) & ;;
    krn-*) start_helper "$dir" KRN; (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$CORVANE" \
      --socket "$dir/HV_I2cIo" --sysfs-root "$dir/run/sys" >"$dir/log" 2>&1) & ;;
    corvane-*) (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$CORVANE" --simulate QRS >"$dir/log" 2>&1) & ;;
    helper-*) start_helper "$dir"; (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$CORVANE" \
      --socket "$dir/HV_I2cIo" >"$dir/log" 2>&1) & ;;
    floor-shown) (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$FLOOR" >"$dir/log" 2>&1) & ;;
    floor-hidden) (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$FLOOR" --hidden >"$dir/log" 2>&1) & ;;
    kfloor-shown) (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$FLOOR" --no-sensor >"$dir/log" 2>&1) & ;;
    kfloor-hidden) (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$FLOOR" --hidden --no-sensor >"$dir/log" 2>&1) & ;;
    bare-shown) (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$BARE" --update >"$dir/log" 2>&1) & ;;
    bare-hidden) (cd "$dir" && XDG_RUNTIME_DIR=$dir/run exec "$BARE" --update --hidden >"$dir/log" 2>&1) & ;;
  esac
  LIVE[$!]=1
  LAUNCHED=$!
  HELPER_OF[$LAUNCHED]=
  if [[ $1 == *helper-* || $1 == *krn-* ]]; then HELPER_OF[$LAUNCHED]=$HELPER_PID; fi
}

# "ticks" line, then one "tid voluntary involuntary run_ns name" line per thread,
# of process $1 and its helper (if any; not with $2 = alone). The program's main
# thread is named "(UI)", as the floor's and the program's go by different names.
snapshot() {
  local pid task ticks=0 pids=("$1")
  [ "${2:-}" = alone ] || pids+=(${HELPER_OF[$1]:-})
  for pid in "${pids[@]}"; do
    ticks=$((ticks + $(awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$pid/stat")))
  done
  echo "ticks $ticks"
  for pid in "${pids[@]}"; do
    for task in /proc/"$pid"/task/*; do
      awk -v tid="${task##*/}" -v ui="$1" -v ns="$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null)" '
        /^Name:/ {name=(tid == ui ? "(UI)" : $2)} /^voluntary_ctxt_switches/ {v=$2} /^nonvoluntary_ctxt_switches/ {n=$2}
        END {if (ns != "") print tid, v, n, ns, name}' "$task/status" 2>/dev/null || true
    done
  done
}

# VmRSS or RssAnon ($2) of process $1 and its helper (if any), in kB.
memory_of() {
  local pid kb=0
  for pid in "$1" ${HELPER_OF[$1]:-}; do
    kb=$((kb + $(awk -v f="$2:" '$1 == f {print $2}' "/proc/$pid/status")))
  done
  echo $kb
}

# "name cpu_s_per_h wakeups_per_s" for each thread that ran through both
# snapshots; threads of one name are summed.
thread_figures() {
  awk -v secs="$3" '
    FNR==NR { if ($1!="ticks") {v0[$1]=$2; n0[$1]=$3; r0[$1]=$4}; next }
    $1!="ticks" && ($1 in r0) {cpu[$5] += ($4 - r0[$1]) / 1e9 * 3600 / secs; sw[$5] += ($2 - v0[$1] + $3 - n0[$1]) / secs}
    END {for (t in cpu) printf "%s %.3f %.3f\n", t, cpu[t], sw[t]}' "$1" "$2"
}

# Prints "cpu_s_per_h cpu_ticks_s_per_h wakeups_per_s rss_kb anon_kb" from two
# snapshots; $4 and $5 are the memory figures read at the end.
# A thread that ended inside the window takes its own counts with it.
window_figures() {
  awk -v secs="$3" -v hz="$(getconf CLK_TCK)" -v rss="$4" -v anon="$5" '
    FNR==NR { if ($1=="ticks") t0=$2; else {v0[$1]=$2; n0[$1]=$3; r0[$1]=$4}; next }
    $1=="ticks" {t1=$2; next}
    {sw += ($2 - v0[$1]) + ($3 - n0[$1]); ns += $4 - r0[$1]}
    END {printf "%.3f %.2f %.3f %d %d\n", ns/1e9*3600/secs, (t1-t0)/hz*3600/secs, sw/secs, rss, anon}' "$1" "$2"
}

# Runs the cases given side by side over each window.
running_phase() {
  local w c pid cases=("$@")
  for ((w = 0; w < WINDOWS; w++)); do
    declare -A pids=()
    for c in "${cases[@]}"; do launch_case "$c"; pids[$c]=$LAUNCHED; done
    sleep "$SETTLE"
    for c in "${cases[@]}"; do
      snapshot "${pids[$c]}" >"$SCRATCH/snap0-$c"
      snapshot "${pids[$c]}" alone >"$SCRATCH/snap0-$c-alone"
    done
    local t0 t1
    t0=$(date +%s.%N)
    sleep "$DURATION"
    for c in "${cases[@]}"; do
      snapshot "${pids[$c]}" >"$SCRATCH/snap1-$c"
      snapshot "${pids[$c]}" alone >"$SCRATCH/snap1-$c-alone"
    done
    t1=$(date +%s.%N)
    local secs
    secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')
    for c in "${cases[@]}"; do
      pid=${pids[$c]}
      window_figures "$SCRATCH/snap0-$c" "$SCRATCH/snap1-$c" "$secs" \
        "$(memory_of "$pid" VmRSS)" "$(memory_of "$pid" RssAnon)" >>"$SCRATCH/run-$c"
      # The program alone, without its helper (the same as above where it has none).
      window_figures "$SCRATCH/snap0-$c-alone" "$SCRATCH/snap1-$c-alone" "$secs" 0 0 >>"$SCRATCH/alone-$c"
      thread_figures "$SCRATCH/snap0-$c" "$SCRATCH/snap1-$c" "$secs" >>"$SCRATCH/threads-$c"
    done
    for c in "${cases[@]}"; do
      pid=${pids[$c]}
      stop "$pid"
      [ -z "${HELPER_OF[$pid]:-}" ] || stop "${HELPER_OF[$pid]}"
      unset "HELPER_OF[$pid]"
    done
    unset pids
  done
}

stop() {
  kill -TERM "$1" 2>/dev/null || return 0
  local i
  for ((i = 0; i < 50; i++)); do
    kill -0 "$1" 2>/dev/null || { wait "$1" 2>/dev/null || true; unset "LIVE[$1]"; return 0; }
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  unset "LIVE[$1]"
}

running_report() {
  echo "### Running cost (median (min-max) of $WINDOWS windows of ${DURATION} s, the twelve cases side by side)"
  echo
  echo "| case | CPU s/h, run time | CPU s/h, utime+stime | wake-ups/s | VmRSS (MB) | of it RssAnon (MB) |"
  echo "|---|---|---|---|---|---|"
  local c f
  for c in "${CASES[@]}"; do
    f=$SCRATCH/run-$c
    echo "| $(case_name "$c") | $(cell "$f" 1 %.2f) | $(cell "$f" 2 %.1f) | $(cell "$f" 3 %.2f) |" \
      "$(cell "$f" 4 %.1f 1024) | $(cell "$f" 5 %.1f 1024) |"
  done
  local board
  for c in helper-shown helper-hidden krn-shown krn-hidden; do
    f=$SCRATCH/alone-$c
    if [[ $c == helper-* ]]; then board=QRS; else board="kernel board"; fi
    echo "| $board through the helper: of it the program alone, ${c#*-} | $(cell "$f" 1 %.2f) |" \
      "$(cell "$f" 2 %.1f) | $(cell "$f" 3 %.2f) | | |"
  done
  echo
  threads_report 2 "CPU s/h"
  threads_report 3 "wake-ups/s"
  echo "| ratio (medians) | shown | hidden | goal |"
  echo "|---|---|---|---|"
  ratio_row "program / floor, CPU (run time)" corvane floor 1 "<= 1.15"
  ratio_row "program / floor, wake-ups" corvane floor 3 ""
  ratio_row "program / floor, VmRSS" corvane floor 4 ""
  ratio_row "program / bare window, CPU (run time)" corvane bare 1 "<= 1.3 shown, <= 1.5 hidden"
  ratio_row "program / bare window, VmRSS" corvane bare 4 "<= 1.2"
  ratio_row "program / bare window, RssAnon" corvane bare 5 ""
  ratio_row "program + helper / floor, CPU (run time)" helper floor 1 "<= 1.3"
  ratio_row "program + helper / floor, wake-ups" helper floor 3 ""
  ratio_row "program alone (through the helper) / floor, CPU (run time)" helper floor 1 "" alone
  ratio_row "kernel board (program + helper) / floor without the sensor, CPU (run time)" krn kfloor 1 "<= 1.3"
  ratio_row "kernel board, program alone / floor without the sensor, CPU (run time)" krn kfloor 1 "<= 1.15" alone
  ratio_row "kernel board (program + helper) / floor without the sensor, wake-ups" krn kfloor 3 ""
  ratio_row "program + helper / in process, CPU (run time)" helper corvane 1 ""
  ratio_row "program + helper / in process, wake-ups" helper corvane 3 ""
  echo
}

# One row of the ratio table: column $4 of case $2 over case $3, shown and
# hidden; with $6 = alone, case $2's program without its helper.
ratio_row() {
  local row="| $1" view figures=run
  [ "${6:-}" = alone ] && figures=alone
  for view in shown hidden; do
    row+=" | $(ratio "$(column_of "$SCRATCH/$figures-$2-$view" "$4" | median)" "$(column_of "$SCRATCH/run-$3-$view" "$4" | median)")"
  done
  echo "$row | $5 |"
}

# Median of column $3 of the lines of thread $2 in file $1, "n/a" when it has none.
thread_median() {
  { [ -s "$1" ] && awk -v n="$2" -v c="$3" '$1==n {print $c}' "$1"; } | median |
    awk '{if ($1 + 0 == $1) printf "%.2f", $1; else printf "%s", $1}'
}

# Column $1 of the thread figures (2: CPU, 3: wake-ups; median over the windows)
# of the program, the floor, the program with its helper, the kernel board and
# its floor, by thread.
threads_report() {
  echo "| $2 by thread | program, shown | floor, shown | with helper, shown | kernel board, shown |" \
    "its floor, shown | program, hidden | floor, hidden | with helper, hidden | kernel board, hidden |" \
    "its floor, hidden |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
  local names name view p row
  names=$(cat "$SCRATCH"/threads-{corvane,floor,helper,krn,kfloor}-* 2>/dev/null | awk '{print $1}' | sort -u || true)
  for name in $names; do
    row="| $name"
    for view in shown hidden; do
      for p in corvane floor helper krn kfloor; do row+=" | $(thread_median "$SCRATCH/threads-$p-$view" "$name" "$1")"; done
    done
    echo "$row |"
  done
  echo
}

# The driver requests of each thread, in process and through the helper.
requests_report() {
  echo "### Driver requests (QRS, hidden, one window of ${DURATION} s; a cycle is a burst of a thread's requests)"
  echo
  local c
  for c in "${REQUEST_CASES[@]}"; do
    echo "#### $(case_name "$c")"
    echo
    if [ -s "$SCRATCH/requests-$c" ]; then sed 's/^/    /' "$SCRATCH/requests-$c"; else echo "    (no counts written)"; fi
    echo
  done
}

sensor_report() {
  echo "### The LM90's cost on QRS (hidden; median (min-max) of $WINDOWS windows of ${DURATION} s, side by side)"
  echo
  echo "| case | CPU s/h, run time | CPU s/h, utime+stime | wake-ups/s |"
  echo "|---|---|---|---|"
  local c f
  for c in "${SENSOR_CASES[@]}"; do
    f=$SCRATCH/run-$c
    echo "| $(case_name "$c") | $(cell "$f" 1 %.2f) | $(cell "$f" 2 %.1f) | $(cell "$f" 3 %.2f) |"
  done
  echo
  echo "| thread | CPU s/h, LM90 read | CPU s/h, no LM90 |"
  echo "|---|---|---|"
  local name
  for name in $(cat "$SCRATCH"/threads-qrs-* 2>/dev/null | awk '{print $1}' | sort -u || true); do
    echo "| $name | $(thread_median "$SCRATCH/threads-qrs-lm90-hidden" "$name" 2) |" \
      "$(thread_median "$SCRATCH/threads-qrs-nolm90-hidden" "$name" 2) |"
  done
  echo
}

case_name() {
  case $1 in
    qrs-lm90-hidden) echo 'QRS, LM90 read every sampling and control cycle' ;;
    qrs-nolm90-hidden) echo 'QRS, LM90 silent from the start (monitor channel)' ;;
    corvane-shown) echo '`corvane --simulate QRS`, shown' ;;
    corvane-hidden) echo '`corvane --simulate QRS`, hidden (`Hidden=1`, in the tray)' ;;
    helper-shown) echo '`corvane` + `corvane-helper --simulate QRS`, shown' ;;
    helper-hidden) echo '`corvane` + `corvane-helper --simulate QRS`, hidden' ;;
    krn-shown) echo 'kernel board: `corvane --sysfs-root` + `corvane-helper --simulate KRN`, shown' ;;
    krn-hidden) echo 'kernel board, hidden' ;;
    count-krn-hidden) echo '`corvane --socket --sysfs-root --count-requests` + `corvane-helper --simulate KRN`' ;;
    floor-shown) echo 'floor: the same window and updates, threads that only keep the cycles and the LM90 waits, shown' ;;
    floor-hidden) echo 'floor, hidden (in the tray)' ;;
    kfloor-shown) echo 'floor of a board without the LM90 (the kernel board): no SMBus waits, shown' ;;
    kfloor-hidden) echo 'floor without the LM90, hidden' ;;
    count-inprocess-hidden) echo '`corvane --simulate QRS --count-requests`, in process' ;;
    count-helper-hidden) echo '`corvane --socket --count-requests` + `corvane-helper --simulate QRS`' ;;
    bare-shown) echo 'bare window updating every 1.5 s, shown' ;;
    bare-hidden) echo 'bare window updating every 1.5 s, never shown' ;;
  esac
}

[[ $PHASES == *startup* ]] && startup_phase
[[ $PHASES == *running* ]] && running_phase "${CASES[@]}"
if [[ $PHASES == *requests* ]]; then
  saved_windows=$WINDOWS
  WINDOWS=1
  running_phase "${REQUEST_CASES[@]}"
  WINDOWS=$saved_windows
fi
if [[ $PHASES == *sensor* ]]; then
  echo '{"points": [{"t": 0, "load": 10}]}' >"$SCRATCH/lm90.json"
  echo '{"points": [{"t": 0, "load": 10}], "smbusFaults": [{"t": 0, "fault": "sensorSilent"}]}' >"$SCRATCH/no-lm90.json"
  running_phase "${SENSOR_CASES[@]}"
fi
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

echo "## Window cost: \`corvane\` on QRS and KRN against the floor and a bare Qt window"
echo
echo "    $COMMAND"
echo
echo "Xvfb 1024x768x24 (one server for each case), $(nproc) cores, $(uname -r), Qt $(pkg-config --modversion Qt6Core 2>/dev/null || echo 6)," \
  "load average $LOAD_BEFORE before, $LOAD_AFTER after."
echo
[[ $PHASES == *startup* ]] && startup_report
[[ $PHASES == *running* ]] && running_report
[[ $PHASES == *requests* ]] && requests_report
[[ $PHASES == *sensor* ]] && sensor_report
exit 0
