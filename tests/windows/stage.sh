#!/usr/bin/env bash
# The Windows stage of `make test`: the programs cross-built (make windows)
# in WINBUILD, their package checked, and tests/windows/run.sh against the
# Linux build.
#
#   tests/windows/stage.sh SOURCE WINBUILD LINUXBUILD
set -uo pipefail
src=$1 winbuild=$2 linbuild=$3
make -C "$src" windows WINBUILD="$winbuild" DIST="$winbuild/dist" JOBS=4 >"$winbuild.log" 2>&1 || {
  tail -30 "$winbuild.log"
  echo "make windows failed (whole log: $winbuild.log)"
  exit 1
}
version=$(sed -nE 's/.*kVersion = "([^"]+)".*/\1/p' "$src/results/program.hpp")
zip=$winbuild/dist/nimbo-$version-windows-x86_64.zip
listed=$(unzip -Z1 "$zip") || { echo "$zip: not a zip"; exit 1; }
for member in nimbo.exe nimbo-design.exe nimbo-gendeck.exe README.md docs/user-guide.md \
  man/nimbo.txt man/nimbo-design.txt man/nimbo-gendeck.txt examples/example.dat; do
  grep -qxF "nimbo-$version/$member" <<<"$listed" || { echo "$zip lacks $member"; exit 1; }
done
"$src/tests/windows/run.sh" "$winbuild" "$linbuild" || exit 1
# The packed programs, stripped, design the packed example as the built ones.
rm -rf "$winbuild/unpacked"
mkdir -p "$winbuild/unpacked"
(cd "$winbuild/unpacked" && unzip -q "$zip")
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
(cd "$winbuild/unpacked/nimbo-$version" &&
  WINEPREFIX=$winbuild/wineprefix WINEDEBUG=-all "$wine" nimbo-design.exe --report example.rpt examples/example.dat \
    >/dev/null 2>&1)
"$(dirname "$wine")/wineserver" -k >/dev/null 2>&1 || true
cmp "$winbuild/unpacked/nimbo-$version/example.rpt" "$src/tests/decks/example.rpt" || {
  echo "the packed nimbo-design.exe designs the example otherwise"
  exit 1
}
echo "windows: the package holds every file, and its programs run"
