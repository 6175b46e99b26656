#!/usr/bin/env bash
# Two builds of nimbo on the same generated decks: every console byte, every
# report byte and the exit status must be the same.
#
#   tools/compare_runs.sh OLD_NIMBO NEW_NIMBO [DECKS] [GENDECK]
#
# Deck k (k = 1..DECKS, default 3000) comes from nimbo-gendeck with seed k and
# a shape, card order, rainfall, subsystem count and pipe count drawn from k;
# two decks in five are then damaged (bytes changed to digits, blanks, points,
# signs, commas, letters or line ends; a line dropped; the deck cut short) so
# that the read errors, the deck and network checks, the zero-divide stops
# and the run-time errors are met too. Each deck is run four ways: report to
# a file and to the screen, listing on and off. Prints the decks and runs
# compared and every one that differs; exits 1 when any does.
set -euo pipefail

old=$(realpath "$1")
new=$(realpath "$2")
decks=${3:-3000}
gendeck=$(realpath "${4:-$(dirname "$new")/nimbo-gendeck}")
jobs=${JOBS:-6}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One deck, four runs on each build. Writes "SAME k" or "DIFF k how".
one_deck() {
  local k=$1 old=$2 new=$3 gendeck=$4 work=$5
  local dir="$work/$k"
  mkdir -p "$dir/old" "$dir/new"
  local shapes=(tree tree tree chain fan) orders=(natural reverse shuffled) rains=(formula curve)
  local shape=${shapes[k % 5]} order=${orders[(k / 5) % 3]} rain=${rains[(k / 15) % 2]}
  local subsystems=$((1 + k % 3)) pipes=$((1 + (k * 7919) % 600))
  "$gendeck" --seed "$k" --subsystems "$subsystems" --pipes "$pipes" --shape "$shape" \
    --order "$order" --rain "$rain" --out "$dir/deck.dat"

  # Damage: RANDOM seeded by k, so a deck is damaged the same way every time.
  RANDOM=$k
  if ((k % 5 >= 3)); then
    local size changes c at
    size=$(stat -c %s "$dir/deck.dat")
    local chars=("0" "9" " " "." "-" "-" "+" "," "E" "X" $'\n' $'\r' "5" "E38" "-1")
    changes=$((1 + RANDOM % 3))
    for ((c = 0; c < changes; ++c)); do
      at=$(((RANDOM * 32768 + RANDOM) % size))
      case $((RANDOM % 6)) in
        0) # the deck cut short
          truncate -s "$at" "$dir/deck.dat"
          size=$((at > 0 ? at : 1))
          ;;
        1) # a line dropped
          local line
          local lines
          lines=$(wc -l <"$dir/deck.dat" | awk '{print ($1 > 0 ? $1 : 1)}')
          line=$((1 + RANDOM % lines))
          sed -i "${line}d" "$dir/deck.dat"
          size=$(stat -c %s "$dir/deck.dat")
          ((size > 0)) || size=1
          ;;
        *) # a byte changed (drawn here: a pipeline's subshell draws afresh)
          local with=${chars[RANDOM % ${#chars[@]}]}
          printf '%s' "$with" | dd of="$dir/deck.dat" bs=1 seek="$at" conv=notrunc status=none
          ;;
      esac
    done
  fi

  local how=""
  for build in old new; do
    local exe=${!build}
    for listing in N Y; do
      # Report to a disk file: the blank names come from the command line.
      (cd "$dir/$build" && cp ../deck.dat in.dat &&
        printf 'Y\n\n%s\n\n' "$listing" >answers &&
        { timeout 20 "$exe" in.dat out.rpt <answers >"file-$listing.out" 2>"file-$listing.err"; echo $? >"file-$listing.rc"; } &&
        mv out.rpt "file-$listing.rpt" 2>/dev/null || true)
      # Report on the screen.
      (cd "$dir/$build" &&
        printf 'N\n\n%s\n' "$listing" >answers &&
        { timeout 20 "$exe" in.dat <answers >"screen-$listing.out" 2>"screen-$listing.err"; echo $? >"screen-$listing.rc"; } || true)
    done
    rm -f "$dir/$build/in.dat" "$dir/$build/answers"
  done
  if ! diff -r "$dir/old" "$dir/new" >/dev/null; then
    how=$(diff -rq "$dir/old" "$dir/new" | head -3 | tr '\n' ' ')
    echo "DIFF $k $how"
  else
    # What ended the run: the message's key words, or the error report's code.
    local end
    end=$(grep -aoE "READ ERROR IN [A-Z0-9 -]*[0-9A-Z]|ZERO DIVIDE[^0-9.-]*|ZERO SLOPE|NEGATIVE SLOPE|SAME UPSTREAM|NO UPSTREAM NODE|CLOSED LOOP|A TOTAL OF|MANHOLES, RATHER|DURATION VALUE OF|NUMBER OF POINTS|ONLY 600 NODES|C1 NEGATIVE|DURATION VALUES NOT" \
      "$dir/new/file-N.rpt" 2>/dev/null | tail -1 | tr ' ' '_')
    [ -n "$end" ] || end=$(grep -aoE "Error Code *[0-9]+" "$dir/new/file-N.out" | tr -d ' ' | tail -1)
    echo "SAME $k $(cat "$dir/new/file-N.rc") ${end:-designed}"
    rm -rf "$dir"
  fi
}
export -f one_deck

seq 1 "$decks" | xargs -P "$jobs" -I{} bash -c 'one_deck "$@"' _ {} "$old" "$new" "$gendeck" "$work" \
  >"$work/results.txt"

same=$(grep -c '^SAME' "$work/results.txt" || true)
diffs=$(grep -c '^DIFF' "$work/results.txt" || true)
echo "decks: $decks, runs per build: $((decks * 4)), same: $same, different: $diffs"
echo "exit status of the file runs, listing off (decks):"
grep '^SAME' "$work/results.txt" | awk '{print $3}' | sort | uniq -c | awk '{printf "  status %s: %s\n", $2, $1}'
echo "what ended the runs (decks):"
grep '^SAME' "$work/results.txt" | awk '{print $4}' | sort | uniq -c | sort -rn |
  awk '{printf "  %6d %s\n", $1, $2}'
grep '^DIFF' "$work/results.txt" | head -20 || true
[ "$diffs" -eq 0 ]
