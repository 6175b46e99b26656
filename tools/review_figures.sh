#!/usr/bin/env bash
# The review of five decks in figures: for the example and four generated
# networks (509 pipes in all), how many findings of each kind the deck check
# lists, one line per kind and deck. A finding's kind is its message with
# the figures and names taken out.
#
#   tools/review_figures.sh BUILD [CHECK OPTIONS...]
#
# The same build and options give the same table, so two builds (or two sets
# of criteria) can be put side by side with diff.
set -euo pipefail

build=$(realpath "$1")
shift
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$top/examples/example.dat" "$work/example.dat"
# With the example's 9 pipes, the 509 pipes of the review; a chain and a fan
# are kept within the route's and the level's 100 pipes.
"$build/nimbo-gendeck" --seed 11 --pipes 160 --shape tree --out "$work/tree-a.dat"
"$build/nimbo-gendeck" --seed 12 --pipes 160 --shape tree --rain curve --out "$work/tree-b.dat"
"$build/nimbo-gendeck" --seed 13 --pipes 90 --shape chain --out "$work/chain.dat"
"$build/nimbo-gendeck" --seed 14 --pipes 90 --shape fan --out "$work/fan.dat"

decks=(example tree-a tree-b chain fan)
for d in "${decks[@]}"; do
  (cd "$work" && "$build/nimbo-design" --check "$@" "$d.dat" >"$d.txt" || true)
done

# "deck.dat:12:11-15: warning: pipe 4 (12 → 11, subsystem 1): ..." -> "warning: pipe # (# → #, subsystem #): ..."
kinds() {
  sed -n 's/^[^:]*:[0-9]*:[0-9-]*: //p' "$1" |
    sed -E 's/"[^"]*"/"…"/g; s/[0-9]+(\.[0-9]+)?(e[-+]?[0-9]+)?/#/g'
}

printf '%-8s' count
printf ' %8s' "${decks[@]}"
printf '  kind\n'
for d in "${decks[@]}"; do kinds "$work/$d.txt"; done | sort -u | while IFS= read -r kind; do
  printf '%-8s' ""
  for d in "${decks[@]}"; do
    printf ' %8s' "$(kinds "$work/$d.txt" | grep -cxF -- "$kind" || true)"
  done
  printf '  %s\n' "$kind"
done
printf '%-8s' pipes
for d in "${decks[@]}"; do
  "$build/nimbo-design" --csv "$work/$d.csv" --report "$work/$d.rpt" "$work/$d.dat" 2>/dev/null || true
  printf ' %8s' "$(($(wc -l <"$work/$d.csv") - 1))"
done
printf '\n'
