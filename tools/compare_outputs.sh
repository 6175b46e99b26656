#!/usr/bin/env bash
# Every output of nimbo-design from two builds (the HTML page among them),
# byte for byte, on the example and golden decks and on generated ones
# (several seeds, shapes, orders, both rainfall methods), with the listing
# off and on, plus the standard streams and the exit status of each run.
#
#   tools/compare_outputs.sh OLD_BUILD NEW_BUILD [GENERATED_PER_KIND]
#
# The JSON is compared in its indented form (--json-pretty, for a build that
# has the option; an older build writes no other). A build with a compact
# default also writes it (jc.json, in the second run), which must read as
# the same value as the other build's JSON, and the same bytes when both
# builds write it.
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

pretty_of() { "$1/nimbo-design" --help | grep -q -- --json-pretty && echo --json-pretty; }
declare -A pretty=([old]=$(pretty_of "$old") [new]=$(pretty_of "$new"))

run() {  # build dir, label, deck, listing flag
  local dir="$work/$2" p=${pretty[$2]} compact=()
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$3" "$dir/deck.dat"
  [ -n "$p" ] && compact=(--json jc.json)
  (cd "$dir" && "$1/nimbo-design" $4 --report r.rpt --csv c.csv $p --json j.json --svg s.svg --html h.html deck.dat \
    >out.txt 2>err.txt; echo $? >status.txt)
  (cd "$dir" && "$1/nimbo-design" $4 --csv c2.csv "${compact[@]}" deck.dat >screen.txt 2>screen-err.txt;
   echo $? >>status.txt)
}

# The same JSON value in two files, numbers compared as written.
same_json() {
  python3 -c 'import decimal, json, sys
v = [json.load(open(f), parse_float=decimal.Decimal) for f in sys.argv[1:]]
sys.exit(v[0] != v[1])' "$1" "$2"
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
    if [ -f "$work/new/jc.json" ] && ! same_json "$work/old/j.json" "$work/new/jc.json"; then
      echo "differs: $(basename "$d") ${listing:-no-listing} jc.json (not the same JSON value)"
      diffs=$((diffs + 1))
    fi
    if [ -f "$work/old/jc.json" ] && ! cmp -s "$work/old/jc.json" "$work/new/jc.json"; then
      echo "differs: $(basename "$d") ${listing:-no-listing} jc.json"
      diffs=$((diffs + 1))
    fi
  done
done
echo "$runs deck runs compared (${#decks[@]} decks, listing off and on), $diffs differences"
[ "$diffs" -eq 0 ]
