#!/usr/bin/env bash
# tests/setup/ctest.sh on a small suite of its own: a skipped test fails the
# run and its reason is shown; a suite that all runs passes.
#
#   ctest_test.sh CTEST_SH
set -uo pipefail
script=${1:?ctest.sh}
dir=$(mktemp -d /tmp/nimbo-skips.XXXXXX)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# suite SKIP: a project of one passing test, and one that skips when SKIP is 1.
suite() {
  rm -rf "$dir/src" "$dir/build"
  mkdir -p "$dir/src"
  cat >"$dir/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(skips NONE)
enable_testing()
add_test(NAME runs COMMAND true)
add_test(NAME needs-a-tool COMMAND sh -c "if [ $1 = 1 ]; then echo 'skipped: frob is not installed (Debian package frob)'; exit 77; fi")
set_tests_properties(needs-a-tool PROPERTIES SKIP_RETURN_CODE 77)
CMAKE
  cmake -S "$dir/src" -B "$dir/build" >/dev/null || fail "cmake"
  bash "$script" "$dir/build" 2 >"$dir/out" 2>&1
}

suite 1
status=$?
[ $status -ne 0 ] || fail "a skip passed"
grep -q '^ *1 skipped: frob is not installed (Debian package frob)$' "$dir/out" ||
  fail "the reason is not shown: $(cat "$dir/out")"

suite 0
status=$?
[ $status -eq 0 ] || fail "all ran, yet status $status: $(cat "$dir/out")"
grep -q 'did not run' "$dir/out" && fail "all ran, yet: $(cat "$dir/out")"

[ "$failures" -eq 0 ] || exit 1
echo "skips: reported and failed"
