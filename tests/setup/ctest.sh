#!/usr/bin/env bash
# Runs the whole suite of a build folder, then names every test that did not
# run and why (each skip path prints a line "skipped: WHAT IS MISSING"). A
# skip fails `make test`: the set-up before it installs everything a test
# needs, so a skip means a need it does not know of.
#
#   tests/setup/ctest.sh BUILD JOBS
set -uo pipefail
build=${1:?build folder}
jobs=${2:-2}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
(cd "$build" && ctest --output-on-failure -j "$jobs") </dev/null | tee "$log"
status=${PIPESTATUS[0]}

skipped=$(grep -c '\*\*\*Skipped' "$log" || true)
if [ "$skipped" -gt 0 ]; then
  echo
  echo "Tests that did not run: $skipped. What they lack:"
  grep -h '^skipped: ' "$build/Testing/Temporary/LastTest.log" | sort | uniq -c
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
