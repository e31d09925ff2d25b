#!/usr/bin/env bash
# Soak run: scripts/soak.sh HOURS [options] (--help for the options).
# corvane on each reference board through corvane-helper --simulate, under a
# seeded random scenario at a high speed factor, driven through mode changes and
# calibrations; checks that nothing crashes, no thread sticks, the status file
# is always whole, memory stays put after the first hour and the fans go to full
# whenever the CPU passes MaxCpuTemp. Exits 1 naming the first failed check.
set -euo pipefail
exec python3 "$(dirname "$0")/soak.py" "$@"
