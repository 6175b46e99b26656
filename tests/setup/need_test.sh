#!/usr/bin/env bash
# The set-up of `make test` against a fake apt-get and a fake id: what it
# installs as root, the one command it names otherwise, nothing when
# nothing is missing. Probes are made missing with NIMBO_SETUP_MISSING.
#
#   need_test.sh NEED_SH
set -uo pipefail
need=${1:?need.sh}
fake=$(mktemp -d /tmp/nimbo-need.XXXXXX)
trap 'rm -rf "$fake"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cat >"$fake/apt-get" <<FAKE
#!/bin/sh
echo "apt-get \$*" >>"$fake/apt.log"
FAKE
cat >"$fake/id" <<FAKE
#!/bin/sh
echo "\$FAKE_UID"
FAKE
chmod +x "$fake/apt-get" "$fake/id"

# run UID MISSING: the output in $fake/out, the status returned.
run() {
  rm -f "$fake/apt.log"
  touch "$fake/apt.log"
  FAKE_UID=$1 NIMBO_SETUP_MISSING=$2 PATH="$fake:$PATH" bash "$need" >"$fake/out" 2>&1
}

run 0 "valgrind /usr/include/gtest/gtest.h"
[ $? -eq 0 ] || fail "as root: status $?: $(cat "$fake/out")"
expected="apt-get update
apt-get install -y --no-install-recommends libgtest-dev valgrind"
[ "$(cat "$fake/apt.log")" = "$expected" ] || fail "as root: apt-get was called as: $(cat "$fake/apt.log")"
grep -q '^missing: valgrind (Debian package valgrind)' "$fake/out" || fail "as root: valgrind not named"

run 1000 "man rsvg-convert"
status=$?
[ $status -eq 1 ] || fail "not root: status $status"
[ -s "$fake/apt.log" ] && fail "not root: apt-get was called: $(cat "$fake/apt.log")"
grep -qx '  sudo apt-get install -y --no-install-recommends librsvg2-bin man-db' "$fake/out" ||
  fail "not root: the command is not named: $(cat "$fake/out")"

# Nothing missing: silent, and apt-get untouched. The table is one of
# things every machine has, so that the case does not hang on this one.
NIMBO_SETUP_NEEDS="sh x the shell
/ y the root" run 1000 ""
status=$?
[ $status -eq 0 ] || fail "nothing missing: status $status: $(cat "$fake/out")"
[ -s "$fake/out" ] && fail "nothing missing: said $(cat "$fake/out")"
[ -s "$fake/apt.log" ] && fail "nothing missing: apt-get was called"

[ "$failures" -eq 0 ] || exit 1
echo "set-up: installs as root, names the command otherwise"
