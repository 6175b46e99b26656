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
# Then nimbo, as `make build` gives it and as built here, beside two
# formatted-I/O peers (bench/peer.f90 and bench/peer2.f90, when gfortran is
# there) on two 1M decks: three decimals in every real of the pipe cards,
# and the usual decimals of the generator, fields of every width.
# A second table gives nimbo-design's time and peak memory on the 1M deck for
# each of its outputs and for --check; the script fails when one is over its
# limit.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BENCH_BUILD:-build-release}
USER_BUILD=${BENCH_USER_BUILD:-build-bench-user}
REPS=${REPS:-5}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# Release, optimised across files (the field editors are inlined into the
# transfers that call them: 8% of the whole run).
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON \
  -DNIMBO_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target nimbo nimbo-design nimbo-gendeck nimbo_bench \
  nimbo-measure >/dev/null
# The build users get, made as `make build` makes it, in a folder of its own.
make build BUILD="$USER_BUILD" JOBS="$JOBS" >/dev/null

# The runs take place in the data folder: the names on the command line
# (which the blank answers take) must stay within the 80 characters the
# program reads there.
data="$BUILD/bench-data"
mkdir -p "$data"
gen="$PWD/$BUILD/nimbo-gendeck"
nimbo="$PWD/$BUILD/nimbo"
design="$PWD/$BUILD/nimbo-design"
measure="$PWD/$BUILD/bench/nimbo-measure"
bench_bin="$PWD/$BUILD/bench"
source_dir=$PWD
user_nimbo="$PWD/$USER_BUILD/nimbo"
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

# The formatted-I/O peers, each built with gfortran -O2: bench/peer.f90 and
# bench/peer2.f90, two plain Fortran programs written apart that do the same
# card reads and report-row writes with the compiler's formatted READ and
# WRITE. Two decks of a million pipes: three decimals in every real of the
# pipe cards (--decimals 3), and the generator's usual output, whose fields
# are of every width. Two builds of nimbo: the one `make build` gives (its
# own folder, $USER_BUILD, configured as the Makefile does) and this
# bench's Release build. On each deck the four programs run in turns
# (nimbo, nimbo, peer, peer2, then again, REPS times), all on one processor
# (BENCH_CPU, the last by default) when taskset is there; medians, and
# cat's time for the deck and nimbo's report. Each nimbo should be at least
# 10 times as fast as either peer; its row says whether it is, and the
# script fails only when a program fails.
printf '\n'
if command -v gfortran >/dev/null 2>&1; then
  for p in peer peer2; do
    if [ ! -x "$bench_bin/nimbo-$p" ] || [ "$source_dir/bench/$p.f90" -nt "$bench_bin/nimbo-$p" ]; then
      gfortran -O2 -o "$bench_bin/nimbo-$p" "$source_dir/bench/$p.f90"
    fi
  done
  deck3="2000x500-formula-natural-d3.dat"
  if [ ! -s "$deck3" ] || [ "$gen" -nt "$deck3" ]; then
    "$gen" --seed 1 --subsystems 2000 --pipes 500 --decimals 3 --out "$deck3"
  fi
  pin=()
  cpu=${BENCH_CPU:-$(($(nproc 2>/dev/null || echo 1) - 1))}
  command -v taskset >/dev/null 2>&1 && pin=(taskset -c "$cpu")
  printf 'Y\n\nN\n\n' >answers-peer.txt
  printf '%-15s %-28s %8s %7s %8s %8s %9s  %s\n' "peers (1M)" program time_s rpt_MB \
    peer/it peer2/it it/cat "$REPS runs each, in turns${pin[*]:+, on cpu $cpu}"
  for kind in 3-decimals usual; do
    deck=$deck3
    [ "$kind" = usual ] && deck="2000x500-formula-natural.dat"
    declare -A runs=()
    for ((r = 0; r < REPS; r++)); do
      for prog in user release peer peer2; do
        case $prog in
          user | release)
            bin=$user_nimbo
            [ "$prog" = release ] && bin=$nimbo
            run=$("${pin[@]}" "$measure" --reps 1 --sync --fresh "peer-$prog.rpt" \
              --stdin answers-peer.txt -- "$bin" "$deck" "peer-$prog.rpt")
            ;;
          *)
            run=$("${pin[@]}" "$measure" --reps 1 --sync --fresh "peer-$prog.rpt" -- \
              "$bench_bin/nimbo-$prog" "$deck" "peer-$prog.rpt")
            ;;
        esac
        if [ "$(field status <<<"$run")" != 0 ]; then
          echo "$prog ended with status $(field status <<<"$run") on $deck" >&2
          exit 1
        fi
        runs[$prog]="${runs[$prog]:-} $(field median_s <<<"$run")"
      done
    done
    if ! cmp -s peer-user.rpt peer-release.rpt; then
      echo "the two builds of nimbo wrote different reports on $deck" >&2
      exit 1
    fi
    c1=$("${pin[@]}" "$measure" --reps "$REPS" --sync -- cat "$deck" | field median_s)
    c2=$("${pin[@]}" "$measure" --reps "$REPS" --sync --fresh cat.out --stdout cat.out -- \
      cat peer-user.rpt | field median_s)
    rm -f cat.out
    awk -v kind="$kind" -v u="${runs[user]}" -v l="${runs[release]}" -v p="${runs[peer]}" \
        -v q="${runs[peer2]}" -v c1="$c1" -v c2="$c2" -v nb="$(stat -c %s peer-user.rpt)" \
        -v pb="$(stat -c %s peer-peer.rpt)" -v qb="$(stat -c %s peer-peer2.rpt)" '
      function median(list, v, k, i, j, t) {
        k = split(list, v, " ")
        for (i = 1; i <= k; i++) v[i] += 0
        for (i = 2; i <= k; i++)
          for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
      }
      function row(name, s, mb, verdict) {
        printf "%-15s %-28s %8.3f %7.1f %8.2f %8.2f %9.2f  %s\n", kind, name, s, mb / 1e6,
          ps / s, qs / s, s / c, verdict
      }
      function verdict(s) { return ps / s >= 10 && qs / s >= 10 ? "ratio >= 10: ok" : "BELOW 10" }
      BEGIN {
        us = median(u); ls = median(l); ps = median(p); qs = median(q); c = c1 + c2
        row("nimbo (make build)", us, nb, verdict(us))
        row("nimbo (Release, LTO)", ls, nb, verdict(ls))
        row("peer (gfortran -O2)", ps, pb, "")
        row("peer2 (gfortran -O2)", qs, qb, "")
        row("cat (deck, report)", c, nb, "")
        if (pb < 0.9 * nb || pb > 1.1 * nb || qb < 0.9 * nb || qb > 1.1 * nb)
          print "(a peer'"'"'s report and nimbo'"'"'s differ in size by more than 10%)"
      }'
    unset runs
  done
  rm -f peer-user.rpt peer-release.rpt peer-peer.rpt peer-peer2.rpt
else
  echo "formatted-I/O peers skipped: gfortran is not on PATH (apt-get install gfortran to time them)"
fi

# nimbo-design on the 1M deck, one row per output (each run writes the
# report to a file as well) and one for --check (the deck read as a stream,
# one subsystem held at a time; its listing to a file), nimbo for reference:
# its time beside nimbo's, and its peak memory, which must not grow with the
# deck. Limits: 16 MB for each, 1.3 times nimbo's time for the report.
# The design runs and --write-deck take the program's default threads (the
# processors the script is given, as taskset leaves them, at most 8); cpu_s
# is their user and system time, which the threads add to. --check runs on
# one thread.
deck="2000x500-formula-natural.dat"
# x_report: the run against nimbo-design's own --report (the goal is 2
# times for every output); out_MB: the bytes of the output the row adds.
threads=$(nproc 2>/dev/null || echo 1)
[ "$threads" -gt 8 ] && threads=8
printf '\n%-22s %8s %7s %7s %9s %8s %8s  %s\n' "nimbo-design (1M)" time_s cpu_s RSS_MB "/nimbo" x_report \
  out_MB "limits; $threads threads on $(nproc) processors"
answers="answers-N.txt"
run=$("$measure" --reps "$REPS" --sync --fresh ref.rpt --stdin "$answers" -- "$nimbo" "$deck" ref.rpt)
ref=$(field median_s <<<"$run")
printf '%-22s %8.3f %7.3f %7.2f %9s\n' "nimbo" "$ref" "$(field cpu_s <<<"$run")" \
  "$(awk -v k="$(field peak_kb <<<"$run")" 'BEGIN { print k / 1024 }')" 1.00
report_s=0
csv_bytes=0
over=0
csv_s=0
# csv-grade: --csv with the grade line, held to 3 times --csv alone. manholes:
# the same against a table of every manhole's rim (made from the CSV), which
# is held whole and read against the deck in a run of its own first: its
# memory grows with the table, so it has no memory limit.
for out in report csv csv-grade manholes json json-pretty json-rows svg html check; do
  name="--$out"
  if [ "$out" = json-pretty ]; then
    name="--json --json-pretty"
    run=$("$measure" --reps "$REPS" --all-cores --sync --fresh d.rpt --fresh d.jpretty -- "$design" --report d.rpt \
      --json d.jpretty --json-pretty "$deck")
  elif [ "$out" = json-rows ]; then
    name="--json-layout rows"
    run=$("$measure" --reps "$REPS" --all-cores --sync --fresh d.rpt --fresh d.jrows -- "$design" --report d.rpt \
      --json d.jrows --json-layout rows "$deck")
  elif [ "$out" = check ]; then
    run=$("$measure" --reps "$REPS" --all-cores --sync --stdout d.check -- "$design" --check "$deck")
  elif [ "$out" = csv-grade ]; then
    name="--csv --grade-line"
    run=$("$measure" --reps "$REPS" --all-cores --sync --fresh d.rpt --fresh d.gcsv -- "$design" --report d.rpt \
      --csv d.gcsv --grade-line "$deck")
  elif [ "$out" = manholes ]; then
    name="--csv --manholes"
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i; print "subsystem,manhole,rim_ft"; next }
      { printf "%s,%s,%.2f\n", $1, $c["from"], $c["up_invert_ft"] + 8 }' d.csv >d.manholes
    run=$("$measure" --reps "$REPS" --all-cores --sync --fresh d.rpt --fresh d.gcsv -- "$design" --report d.rpt \
      --csv d.gcsv --manholes d.manholes "$deck")
  else
    args=(--report d.rpt)
    [ "$out" != report ] && args+=(--"$out" "d.$out")
    run=$("$measure" --reps "$REPS" --all-cores --sync --fresh d.rpt --fresh "d.$out" -- "$design" "${args[@]}" \
      "$deck")
  fi
  if [ "$(field status <<<"$run")" != 0 ]; then
    echo "nimbo-design $name ended with status $(field status <<<"$run")" >&2
    exit 1
  fi
  s=$(field median_s <<<"$run")
  kb=$(field peak_kb <<<"$run")
  cpu=$(field cpu_s <<<"$run")
  [ "$out" = csv ] && csv_s=$s
  [ "$out" = report ] && report_s=$s
  case $out in
    report) made=d.rpt ;;
    json-pretty) made=d.jpretty ;;
    json-rows) made=d.jrows ;;
    csv-grade | manholes) made=d.gcsv ;;
    *) made="d.$out" ;;
  esac
  bytes=$(stat -c %s "$made")
  [ "$out" = csv ] && csv_bytes=$bytes
  verdict=$(awk -v s="$s" -v r="$ref" -v kb="$kb" -v o="$out" -v c="$csv_s" -v b="$bytes" -v cb="$csv_bytes" 'BEGIN {
    v = kb <= 16384 ? "RSS ok" : "RSS OVER 16 MB"
    if (o == "manholes") v = "RSS holds the table"
    if (o == "report") v = v (s <= 1.3 * r ? ", time ok" : ", time OVER 1.3x")
    if (o == "csv-grade" || o == "manholes")
      v = v sprintf(", %.2f x --csv", s / c) (s <= 3 * c ? " ok" : " OVER 3x")
    if ((o == "json" || o == "json-rows") && cb > 0) v = v sprintf(", %.2f x the CSV in bytes", b / cb)
    print v }')
  case $verdict in *OVER*) over=1 ;; esac
  [ "$out" = check ] && verdict="$verdict ($(tail -n 1 d.check))"
  awk -v o="$name" -v s="$s" -v c="$cpu" -v kb="$kb" -v r="$ref" -v d="$report_s" -v b="$bytes" \
    -v v="$verdict" 'BEGIN { printf "%-22s %8.3f %7.3f %7.2f %9.2f %8.2f %8.1f  %s\n", o, s, c, kb / 1024, s / r,
    s / d, b / 1e6, v }'
done
# --write-deck from the --csv and --json tables just written, the JSON in
# both layouts (each read twice as a stream, the deck written and read back
# for its check), and
# from the JSON with each pipe's object over two lines, as a pretty-printer
# lays them out (the origins of its cards kept as compactly).
rain=$(head -c 4096 d.json | sed -n 's/.*"return_period_years": *\([^,]*\), *"c1": *\([^,]*\), *"c2": *\([^,]*\), *"c3": *\([^,}]*\).*/\1 \2,\3,\4/p' | head -n 1)
sed 's/,"down_invert_ft"/,\n        "down_invert_ft"/' d.json >d.pretty
for table in csv json jrows pretty; do
  args=()
  [ "$table" = csv ] && args=(--rain "formula:${rain#* }" --return-period "${rain%% *}")
  # The deck's check warns of every generated pipe it finds odd: the
  # warnings go to a file, not over the table.
  run=$("$measure" --reps "$REPS" --all-cores --sync --fresh d.deck -- "$design" --write-deck d.deck \
    "${args[@]}" "d.$table" 2>d.warnings)
  if [ "$(field status <<<"$run")" != 0 ]; then
    echo "nimbo-design --write-deck from d.$table ended with status $(field status <<<"$run")" >&2
    exit 1
  fi
  s=$(field median_s <<<"$run")
  kb=$(field peak_kb <<<"$run")
  verdict=$(awk -v kb="$kb" 'BEGIN { print kb <= 16384 ? "RSS ok" : "RSS OVER 16 MB" }')
  case $verdict in *OVER*) over=1 ;; esac
  awk -v o="--write-deck ($table)" -v s="$s" -v c="$(field cpu_s <<<"$run")" -v kb="$kb" -v r="$ref" \
    -v d="$report_s" -v b="$(stat -c %s d.deck)" -v v="$verdict" \
    'BEGIN { printf "%-22s %8.3f %7.3f %7.2f %9.2f %8.2f %8.1f  %s\n", o, s, c, kb / 1024, s / r, s / d,
    b / 1e6, v }'
done
rm -f ref.rpt d.rpt d.csv d.json d.jpretty d.jrows d.pretty d.svg d.html d.check d.deck d.warnings d.manholes d.gcsv
if [ "$over" != 0 ]; then
  echo "nimbo-design is over a limit" >&2
  exit 1
fi

if [ "${1:-}" = "--micro" ]; then
  echo
  "${measure%/*}/nimbo_bench" --benchmark_min_time=0.2
fi
