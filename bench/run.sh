#!/usr/bin/env bash
# make bench: a Release build of its own, generated decks, and the whole
# program timed on them next to cat.
#
#   bench/run.sh            the table below (REPS=5 runs per figure, medians)
#   bench/run.sh --micro    the Google Benchmark micro-benchmarks as well
#
# For each deck: nimbo reads it with the dialogue scripted (report to a disk
# file, created anew by each run; the listing off unless the row says so),
# and cat reads the deck and copies a report of the same size ("cat deck
# >/dev/null; cat report >file"), which is the least any program doing this
# job has to pay for its bytes. Dirty pages are flushed before every run.
# Peak RSS is the largest ru_maxrss of the runs. The sha column is the start
# of the report's SHA-256, to see at a glance that two builds wrote the same.
# After the table, nimbo-design --check on the million-pipe deck.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BENCH_BUILD:-build-release}
REPS=${REPS:-5}
JOBS=$(nproc 2>/dev/null || echo 2)

# Release, optimised across files (the field editors are inlined into the
# transfers that call them: 8% of the whole run).
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON \
  -DNIMBO_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target nimbo nimbo-gendeck nimbo_bench nimbo-measure >/dev/null

# The runs take place in the data folder: the names on the command line
# (which the blank answers take) must stay within the 80 characters the
# program reads there.
data="$BUILD/bench-data"
mkdir -p "$data"
gen="$PWD/$BUILD/nimbo-gendeck"
nimbo="$PWD/$BUILD/nimbo"
design="$PWD/$BUILD/nimbo-design"
measure="$PWD/$BUILD/bench/nimbo-measure"
cd "$data"

# name subsystems pipes rain order listing
rows=(
  "1k 2 500 formula natural N"
  "100k 200 500 formula natural N"
  "1M 2000 500 formula natural N"
  "1M-listing 2000 500 formula natural Y"
  "1M-curve-shuffled 2000 500 curve shuffled N"
  "1M-small-subsystems 20000 50 formula natural N"
)

field() { awk -v k="$1" '{ for (i = 1; i < NF; i += 2) if ($i == k) print $(i + 1) }'; }

printf '%-20s %8s %6s %7s %7s %8s %8s %7s %7s %7s %8s  %s\n' \
  deck pipes subsys deck_MB rpt_MB nimbo_s us/pipe MB/s RSS_MB cat_s nimbo/cat sha
declare -A secs cats
for row in "${rows[@]}"; do
  read -r name subsystems pipes rain order listing <<<"$row"
  deck="${subsystems}x$pipes-$rain-$order.dat"
  if [ ! -s "$deck" ] || [ "$gen" -nt "$deck" ]; then
    "$gen" --seed 1 --subsystems "$subsystems" --pipes "$pipes" --rain "$rain" --order "$order" --out "$deck"
  fi
  report="$name.rpt"
  answers="answers-$listing.txt"
  printf 'Y\n\n%s\n\n' "$listing" >"$answers"
  reps=$REPS
  [ $((subsystems * pipes)) -lt 500000 ] && reps=$((3 * REPS))  # short runs are noisier
  run=$("$measure" --reps "$reps" --sync --fresh "$report" --stdin "$answers" -- "$nimbo" "$deck" "$report")
  status=$(field status <<<"$run")
  if [ "$status" != 0 ]; then
    echo "nimbo ended with status $status on $deck" >&2
    exit 1
  fi
  s=$(field median_s <<<"$run")
  kb=$(field peak_kb <<<"$run")
  c1=$("$measure" --reps "$reps" --sync -- cat "$deck" | field median_s)
  c2=$("$measure" --reps "$reps" --sync --fresh cat.out --stdout cat.out -- cat "$report" | field median_s)
  rm -f cat.out
  deck_bytes=$(stat -c %s "$deck")
  report_bytes=$(stat -c %s "$report")
  sha=$(sha256sum "$report" | cut -c1-12)
  secs[$name]=$s
  cats[$name]=$(awk -v a="$c1" -v b="$c2" 'BEGIN { print a + b }')
  awk -v n="$name" -v p=$((subsystems * pipes)) -v ns="$subsystems" -v db="$deck_bytes" -v rb="$report_bytes" \
      -v s="$s" -v kb="$kb" -v c="${cats[$name]}" -v sha="$sha" 'BEGIN {
    printf "%-20s %8d %6d %7.1f %7.1f %8.3f %8.3f %7.1f %7.2f %7.3f %8.1f  %s\n",
      n, p, ns, db / 1e6, rb / 1e6, s, s * 1e6 / p, db / 1e6 / s, kb / 1024, c, s / c, sha }'
done
awk -v a="${secs[1M]}" -v b="${secs[100k]}" -v ca="${cats[1M]}" -v cb="${cats[100k]}" \
    -v l="${secs[1M-listing]}" -v k="${secs[1M-small-subsystems]}" 'BEGIN {
  printf "\ntime 1M / 100k: nimbo %.2f, cat %.2f (10 is linear)\n", a / b, ca / cb
  printf "listing on / off: %.2f    1M as 20,000 x 50 / as 2,000 x 500: %.2f\n", l / a, k / a }'

# nimbo-design --check on the million-pipe deck: the deck read as a stream,
# one subsystem held at a time, so its peak memory stays within 16 MB.
deck=2000x500-formula-natural.dat
run=$("$measure" --reps "$REPS" --sync --stdout check.out -- "$design" --check "$deck")
status=$(field status <<<"$run")
if [ "$status" != 0 ]; then
  echo "nimbo-design --check ended with status $status on $deck" >&2
  exit 1
fi
awk -v s="$(field median_s <<<"$run")" -v kb="$(field peak_kb <<<"$run")" \
    -v n="$(tail -n 1 check.out)" 'BEGIN {
  printf "\n%-20s %8s %7s %7s  %s\n", "check", "pipes", "s", "RSS_MB", "summary"
  printf "%-20s %8d %7.3f %7.2f  %s%s\n", "1M --check", 1000000, s, kb / 1024, n,
    (kb > 16 * 1024 ? "  OVER 16 MB" : "") }'
rm -f check.out

if [ "${1:-}" = "--micro" ]; then
  echo
  "${measure%/*}/nimbo_bench" --benchmark_min_time=0.2
fi
