#!/usr/bin/env bash
# Starts corvane-helper on a simulated board, lets it settle idle, and prints its
# resident memory (VmRSS). Usage: bench/helper_rss.sh [path/to/corvane-helper]
set -euo pipefail
HELPER=${1:-"$(dirname "$0")/../build-bench/helper/corvane-helper"}
folder=$(mktemp -d /tmp/corvane-rss-XXXXXX)
socket=$folder/HV_I2cIo
pid=
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$folder"' EXIT

"$HELPER" --simulate QRS --socket "$socket" --group "$(id -gn)" &
pid=$!
# Wait (up to 10 s) for the socket to appear.
for _ in $(seq 1000); do
  [ -S "$socket" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "corvane-helper ended early" >&2; exit 1; }
  sleep 0.01
done
[ -S "$socket" ] || { echo "corvane-helper did not come up" >&2; exit 1; }
sleep 0.5  # let it finish starting and sit idle
rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
kill -TERM "$pid"
wait "$pid"
echo "corvane-helper idle VmRSS: ${rss} kB"
