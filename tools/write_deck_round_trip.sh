#!/usr/bin/env bash
# Round trips of generated decks through a table and back:
#   deck -> --csv and --json -> --write-deck -> the design report again,
# which must be byte for byte the original's. Both the CSV (with the deck's
# rainfall on the command line) and the JSON (its own rainfall) are tried.
#
#   tools/write_deck_round_trip.sh [BUILD [SEEDS]]   defaults: build 60
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seeds=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

compared=0 differing=0 stopped=0
for seed in $(seq 1 "$seeds"); do
  for shape in tree chain fan; do
    for rain in formula curve; do
      pipes=$(((seed * 37) % 100 + 1))
      subsystems=$((seed % 4 + 1))
      orders=(natural reverse shuffled)
      order=${orders[$((seed % 3))]}
      "$build/nimbo-gendeck" --seed "$seed" --subsystems "$subsystems" --pipes "$pipes" \
        --shape "$shape" --order "$order" --rain "$rain" --out d.dat
      if ! "$build/nimbo-design" --report d.rpt --csv d.csv --json d.json d.dat 2>/dev/null; then
        stopped=$((stopped + 1))
        continue
      fi
      # The deck's rainfall as --write-deck takes it: its run card.
      read -r _ retper c1 c2 c3 < <(head -1 d.dat | tr -d '\r')
      if [ "$rain" = curve ]; then
        python3 - d.json > curve.csv <<'P'
import json, sys
r = json.load(open(sys.argv[1]))["rainfall"]
print("duration_min,intensity_in_per_h")
for p in r["curve"]:
    print(f'{p["duration_min"]},{p["intensity_in_per_h"]}')
P
        args=(--rain curve:curve.csv --return-period "$retper")
      else
        args=(--rain "formula:$c1,$c2,$c3" --return-period "$retper")
      fi
      for table in d.csv d.json; do
        if [ "$table" = d.json ]; then args=(); fi
        compared=$((compared + 1))
        if ! "$build/nimbo-design" --write-deck w.dat "${args[@]}" "$table" 2>/dev/null ||
          ! "$build/nimbo-design" --report w.rpt w.dat 2>/dev/null || ! cmp -s d.rpt w.rpt; then
          differing=$((differing + 1))
          echo "differs: --seed $seed --subsystems $subsystems --pipes $pipes --shape $shape" \
            "--order $order --rain $rain ($table)"
        fi
      done
    done
  done
done
echo "$compared round trips, $differing differing; $stopped decks left out (their run stops)"
[ "$differing" -eq 0 ]
