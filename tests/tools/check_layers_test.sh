#!/usr/bin/env bash
# tools/check_layers.sh on small trees of its own: an include that points up
# a layer or across to one it does not depend on, one from outside the
# library and a folder without sources each fail the check and are named; a
# tree whose includes all point down, or stay in their folder, passes,
# system headers and all.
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

# A tree of one header per layer, each including the one below it, and a
# side layer beside deck that depends on format alone.
tree() {
  rm -rf "$dir/top"
  mkdir -p "$dir/top/side"
  {
    echo "nimbo_layer(format)"
    echo "nimbo_layer(deck DEPENDS format)"
    echo "nimbo_layer(side DEPENDS format)"
    echo "nimbo_layer(network DEPENDS deck)"
    echo "nimbo_layer(hydro DEPENDS network)"
    echo "nimbo_layer(report DEPENDS hydro)"
    echo "nimbo_layer(control DEPENDS report)"
    echo "nimbo_layer(design DEPENDS control side)"
  } >"$dir/top/CMakeLists.txt"
  printf '#pragma once\n#include "format/format.hpp"\n' >"$dir/top/side/side.hpp"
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
grep -qx 'layers: 9 includes of the project in 9 files, none pointing the wrong way' "$dir/out" ||
  fail "the includes are not all counted: $(cat "$dir/out")"

# Each case: a line added to a file, and what the check must say of it.
cases=(
  'format/format.hpp|#include "control/control.hpp"|format/format.hpp:3: format includes control/control.hpp, of control, a layer it does not depend on'
  'deck/deck.hpp|#include "hydro/hydro.hpp"|deck/deck.hpp:4: deck includes hydro/hydro.hpp, of hydro, a layer it does not depend on'
  'report/report.hpp|  #  include <design/design.hpp>|report/report.hpp:4: report includes design/design.hpp, of design, a layer it does not depend on'
  'deck/deck.hpp|#include "side/side.hpp"|deck/deck.hpp:4: deck includes side/side.hpp, of side, a layer it does not depend on'
  'side/side.hpp|#include "deck/deck.hpp"|side/side.hpp:3: side includes deck/deck.hpp, of deck, a layer it does not depend on'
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

# A layer that names one not yet declared.
tree
sed -i 's/nimbo_layer(deck DEPENDS format)/nimbo_layer(deck DEPENDS hydro)/' "$dir/top/CMakeLists.txt"
check && fail "passed with deck depending on a layer above it"
grep -q 'layer deck depends on hydro, which is not a layer below it' "$dir/out" ||
  fail "the wrong dependency is not named: $(cat "$dir/out")"

[ "$failures" -eq 0 ] || exit 1
echo "layers check: upward and outside includes found and named"
