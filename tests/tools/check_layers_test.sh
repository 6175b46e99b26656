#!/usr/bin/env bash
# tools/check_layers.sh on small trees of its own: an include that points up
# a layer, one from outside the library and a folder without sources each
# fail the check and are named; a tree whose includes all point down, or
# stay in their folder, passes, system headers and all.
#
#   check_layers_test.sh CHECK_LAYERS_SH
set -uo pipefail
script=${1:?check_layers.sh}
dir=$(mktemp -d /tmp/nimbo-layers.XXXXXX)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A tree of one header per layer, each including the one below it.
tree() {
  rm -rf "$dir/top"
  local below=""
  for layer in format deck network hydro report control design; do
    mkdir -p "$dir/top/$layer"
    {
      echo "#pragma once"
      echo "#include <string>"
      [ -n "$below" ] && echo "#include \"$below/$below.hpp\""
    } >"$dir/top/$layer/$layer.hpp"
    below=$layer
  done
  printf '#include "design/design.hpp"\n#include "format/format.hpp"\n' >"$dir/top/design/main.cpp"
}

check() {
  bash "$script" "$dir/top" >"$dir/out" 2>&1
}

tree
check || fail "a tree that points down fails: $(cat "$dir/out")"
grep -qx 'layers: 8 includes of the project in 8 files, none pointing up' "$dir/out" ||
  fail "the includes are not all counted: $(cat "$dir/out")"

# Each case: a line added to a file, and what the check must say of it.
cases=(
  'format/format.hpp|#include "control/control.hpp"|format/format.hpp:3: format includes control/control.hpp, of control, a layer above it'
  'deck/deck.hpp|#include "hydro/hydro.hpp"|deck/deck.hpp:4: deck includes hydro/hydro.hpp, of hydro, a layer above it'
  'report/report.hpp|  #  include <design/design.hpp>|report/report.hpp:4: report includes design/design.hpp, of design, a layer above it'
  'design/main.cpp|#include "tests/support/session.hpp"|design/main.cpp:3: design includes tests/support/session.hpp, which is no part of the library'
  'hydro/hydro.hpp|#include "fuzz_support.hpp"|hydro/hydro.hpp:4: hydro includes fuzz_support.hpp, which is no part of the library'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line said <<<"$c"
  tree
  echo "$line" >>"$dir/top/$file"
  if check; then
    fail "passed with $file including: $line"
  elif ! grep -qxF "$said" "$dir/out"; then
    fail "$file: expected [$said], got: $(cat "$dir/out")"
  fi
done

# A layer with no sources: the check was pointed at the wrong folder.
tree
rm "$dir/top/network/network.hpp"
check && fail "passed without network's sources"
grep -q '^network/: no sources' "$dir/out" || fail "the empty folder is not named: $(cat "$dir/out")"

[ "$failures" -eq 0 ] || exit 1
echo "layers check: upward and outside includes found and named"
