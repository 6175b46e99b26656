#!/usr/bin/env bash
# Every output of nimbo-design from two builds (the HTML page among them),
# byte for byte, on the example and golden decks and on generated ones
# (several seeds, shapes, orders, both rainfall methods), with the listing
# off and on, plus the standard streams and the exit status of each run.
#
#   tools/compare_outputs.sh OLD_BUILD NEW_BUILD [GENERATED_PER_KIND]
#
# Prints one line per difference and a count at the end; exits 1 on any.
set -uo pipefail
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
per=${3:-12}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

decks=()
for d in "$top"/examples/*.dat "$top"/tests/decks/*.dat; do decks+=("$d"); done
mkdir -p "$work/gen"
n=0
for shape in tree chain fan; do
  for order in natural reverse shuffled; do
    for rain in formula curve; do
      for ((k = 1; k <= per; k++)); do
        seed=$((k * 7919 + n))
        subs=$((1 + k % 4))
        pipes=$((5 + (k * 37) % 160))
        f="$work/gen/$shape-$order-$rain-$k.dat"
        "$old/nimbo-gendeck" --seed "$seed" --subsystems "$subs" --pipes "$pipes" \
          --rain "$rain" --shape "$shape" --order "$order" --out "$f"
        decks+=("$f")
        n=$((n + 1))
      done
    done
  done
done

run() {  # build dir, label, deck, listing flag
  local dir="$work/$2"
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$3" "$dir/deck.dat"
  (cd "$dir" && "$1/nimbo-design" $4 --report r.rpt --csv c.csv --json j.json --svg s.svg --html h.html deck.dat \
    >out.txt 2>err.txt; echo $? >status.txt)
  (cd "$dir" && "$1/nimbo-design" $4 --csv c2.csv deck.dat >screen.txt 2>screen-err.txt;
   echo $? >>status.txt)
}

diffs=0
runs=0
for d in "${decks[@]}"; do
  for listing in "" "--listing"; do
    run "$old" old "$d" "$listing"
    run "$new" new "$d" "$listing"
    runs=$((runs + 1))
    for f in r.rpt c.csv j.json s.svg h.html out.txt err.txt status.txt screen.txt screen-err.txt c2.csv; do
      if ! cmp -s "$work/old/$f" "$work/new/$f"; then
        echo "differs: $(basename "$d") ${listing:-no-listing} $f"
        diffs=$((diffs + 1))
      fi
    done
  done
done
echo "$runs deck runs compared (${#decks[@]} decks, listing off and on), $diffs differences"
[ "$diffs" -eq 0 ]
