#!/usr/bin/env bash
# Packs the Windows programs of a cross build with what a user reads:
#
#   tools/pack_windows.sh BUILD DIST
#
# DIST/nimbo-VERSION-windows-x86_64.zip holds nimbo-VERSION/ with the three
# programs, README.md, docs/, the manual pages as text (man/*.txt) and the
# example deck with its tables (examples/). VERSION is the programs' own.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
dist=$(cd "$2" && pwd)
version=$(sed -nE 's/.*kVersion = "([^"]+)".*/\1/p' "$top/results/program.hpp")
[ -n "$version" ] || { echo "no kVersion in results/program.hpp" >&2; exit 1; }
name=nimbo-$version
stage=$build/pack/$name
rm -rf "$build/pack"
mkdir -p "$stage/man" "$stage/examples"
for program in nimbo nimbo-design nimbo-gendeck; do
  [ -f "$build/$program.exe" ] || { echo "$build/$program.exe: not built" >&2; exit 1; }
  cp "$build/$program.exe" "$stage/"
  # The debugging symbols stay in the build folder.
  x86_64-w64-mingw32-strip "$stage/$program.exe"
done
cp "$top/README.md" "$stage/"
cp -r "$top/docs" "$stage/"
cp "$top"/examples/*.dat "$top"/examples/*.csv "$stage/examples/"
# The pages as a terminal shows them, without the overstrikes of bold.
for page in "$top"/man/*.1; do
  base=$(basename "$page" .1)
  MANWIDTH=80 MAN_KEEP_FORMATTING=0 man -l "$page" 2>/dev/null | col -bx >"$stage/man/$base.txt"
  [ -s "$stage/man/$base.txt" ] || { echo "$page: not rendered as text" >&2; exit 1; }
done
zip="$dist/$name-windows-x86_64.zip"
rm -f "$zip"
(cd "$build/pack" && cmake -E tar cf "$zip" --format=zip "$name")
echo "packed: $zip"
