#!/usr/bin/env bash
# usage: stuck_thread_test.sh SOURCE_DIR BUILD_DIR
# A soak run whose automatic control stalls (CORVANE_TEST_STALL) must exit
# non-zero with the line that names the stuck thread.
set -u
out=$("$1/scripts/soak.sh" 0.25 --boards QRS --speed 50 --stall AutoThread2:300 --build "$2" 2>&1)
status=$?
echo "$out"
if [ "$status" -eq 0 ]; then
  echo "the soak run passed with a stuck thread" >&2
  exit 1
fi
grep -q "soak: FAIL QRS: AutoThread2 made no progress for" <<<"$out" || {
  echo "the failure does not name the stuck thread" >&2
  exit 1
}
# Its work folder is kept for a look; this test needs it no more.
folder=$(sed -n 's/.*(files in \(.*\)\/QRS)$/\1/p' <<<"$out")
[ -n "$folder" ] && rm -rf "$folder"
exit 0
