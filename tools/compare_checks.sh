#!/usr/bin/env bash
# The deck check of two builds of nimbo-design on the same decks: the listing
# (text and JSON) and the exit status must be the same, byte for byte.
#
#   tools/compare_checks.sh OLD_BUILD NEW_BUILD [DECKS]
#
# The decks: the example and golden decks, then DECKS generated ones (default
# 400) drawn as tools/compare_runs.sh draws them, four in five of them
# damaged (bytes changed, a line dropped, the deck cut short) so that the
# faults past the first one are met too. Prints every deck that differs and
# a count; exits 1 when any does.
set -euo pipefail

old=$(realpath "$1")
new=$(realpath "$2")
decks=${3:-400}
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-6}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One deck checked by both builds. Writes "SAME name" or "DIFF name".
check_both() {
  local deck=$1 name=$2 old=$3 new=$4 dir=$5
  mkdir -p "$dir"
  cp "$deck" "$dir/deck.dat"
  for build in old new; do
    local exe=${!build}/nimbo-design
    (cd "$dir" && { timeout 60 "$exe" --check deck.dat >"$build.txt" 2>&1; echo $? >>"$build.txt"; }
      { timeout 60 "$exe" --check --json deck.dat >"$build.json" 2>&1; echo $? >>"$build.json"; }) || true
  done
  if cmp -s "$dir/old.txt" "$dir/new.txt" && cmp -s "$dir/old.json" "$dir/new.json"; then
    echo "SAME $name"
  else
    echo "DIFF $name"
  fi
  rm -rf "$dir"
}

generated() {
  local k=$1 old=$2 new=$3 work=$4
  local dir="$work/g$k"
  mkdir -p "$dir"
  local shapes=(tree tree tree chain fan) orders=(natural reverse shuffled) rains=(formula curve)
  local shape=${shapes[k % 5]} order=${orders[(k / 5) % 3]} rain=${rains[(k / 15) % 2]}
  local subsystems=$((1 + k % 3)) pipes=$((1 + (k * 7919) % 600))
  "$old/nimbo-gendeck" --seed "$k" --subsystems "$subsystems" --pipes "$pipes" --shape "$shape" \
    --order "$order" --rain "$rain" --out "$dir/in.dat"
  RANDOM=$k
  if ((k % 5 != 0)); then
    local size changes c at
    size=$(stat -c %s "$dir/in.dat")
    local chars=("0" "9" " " "." "-" "-" "+" "," "E" "X" $'\n' $'\r' "5" "E38" "-1")
    changes=$((1 + RANDOM % 6))
    for ((c = 0; c < changes; ++c)); do
      at=$(((RANDOM * 32768 + RANDOM) % size))
      case $((RANDOM % 8)) in
        0) # the deck cut short
          truncate -s "$at" "$dir/in.dat"
          size=$((at > 0 ? at : 1))
          ;;
        1) # a line dropped
          local lines line
          lines=$(wc -l <"$dir/in.dat" | awk '{print ($1 > 0 ? $1 : 1)}')
          line=$((1 + RANDOM % lines))
          sed -i "${line}d" "$dir/in.dat"
          size=$(stat -c %s "$dir/in.dat")
          ((size > 0)) || size=1
          ;;
        *) # a byte changed
          local with=${chars[RANDOM % ${#chars[@]}]}
          printf '%s' "$with" | dd of="$dir/in.dat" bs=1 seek="$at" conv=notrunc status=none
          ;;
      esac
    done
  fi
  check_both "$dir/in.dat" "generated-$k" "$old" "$new" "$dir/c"
  rm -rf "$dir"
}
export -f check_both generated

{
  i=0
  for d in "$top"/examples/*.dat "$top"/tests/decks/*.dat; do
    i=$((i + 1))
    check_both "$d" "$(basename "$d")" "$old" "$new" "$work/f$i"
  done
  seq 1 "$decks" | xargs -P "$jobs" -I{} bash -c 'generated "$@"' _ {} "$old" "$new" "$work"
} >"$work/result"

grep '^DIFF' "$work/result" || true
same=$(grep -c '^SAME' "$work/result" || true)
diff=$(grep -c '^DIFF' "$work/result" || true)
echo "$((same + diff)) decks checked by both builds (text and JSON), $diff differ"
[ "$diff" -eq 0 ]
