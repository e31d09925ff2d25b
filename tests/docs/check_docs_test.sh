#!/usr/bin/env bash
# usage: check_docs_test.sh CHECKER WORK_DIR
# A small tree whose documents hold one sound and one broken case of each
# rule: the checker must exit 1 and name exactly the broken ones.
set -u
checker=$1 tree=$2
rm -rf "$tree"
mkdir -p "$tree/docs" "$tree/scripts" "$tree/app" "$tree/share"
cat >"$tree/app/CMakeLists.txt" <<'CMAKE'
add_executable(corvane main.cpp)
CMAKE
echo 'cli.add_option("--speed", speed);' >"$tree/app/main.cpp"
printf '#!/bin/sh\ncase "$1" in --fast) ;; esac\n' >"$tree/scripts/tool.sh"
printf '#!/bin/sh\nexec corvane --speed 2 "$@"\n' >"$tree/scripts/run.sh"
touch "$tree/share/settings.ini"
cat >"$tree/README.md" <<'MD'
# Tree

See [the guide](docs/guide.md), [its options](docs/guide.md#options-and-more),
[nothing](docs/none.md) and [a lost heading](docs/guide.md#gone).

```sh
scripts/tool.sh --fast
scripts/tool.sh --slow
scripts/run.sh --speed 3
scripts/gone.sh
```
MD
cat >"$tree/docs/guide.md" <<'MD'
# Guide

## Options and more

Run `corvane --speed 2` or `corvane --turbo`, read `share/settings.ini` and
`share/missing.ini`, not `corvane-nothing`; [back](../README.md#tree).

    cd run && ../build/app/corvane --speed 5 --scenario ../share/settings.ini
MD
out=$(python3 "$checker" --root "$tree" 2>&1)
status=$?
echo "$out"
expected="README.md:4: link to a missing file: docs/none.md
README.md:4: link to a missing heading: docs/guide.md#gone
README.md:8: scripts/tool.sh has no option --slow
README.md:10: no such file in the tree: scripts/gone.sh
docs/guide.md:5: corvane has no option --turbo
docs/guide.md:6: no such file in the tree: share/missing.ini
docs/guide.md:6: no such program in the build: corvane-nothing
docs/guide.md:8: corvane has no option --scenario"
got=$(grep -v '^check-docs:' <<<"$out")
[ "$status" -eq 1 ] || { echo "exit status $status, not 1" >&2; exit 1; }
[ "$got" = "$expected" ] || { printf 'expected:\n%s\n' "$expected" >&2; exit 1; }
exit 0
