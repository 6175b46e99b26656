#!/usr/bin/env bash
# The Windows programs of a cross build run under Wine, byte for byte
# against the goldens and against the Linux build of the same tree:
#
#   tests/windows/run.sh WINBUILD LINUXBUILD
#
# Every golden deck through nimbo.exe (the dialogue on standard input; the
# report to a file and to the screen) and nimbo-design.exe (every output),
# the deck check, --write-deck and its round trip, the decks of
# nimbo-gendeck.exe, the names a report may never take spelled the Windows
# ways (case, .\, a folder and back, the 8.3 short name, a hard link, a
# symbolic link, the full Z:\ path), device names, a UTF-8 name, and two
# runs on one report. Wine's prefix is made here, in WINBUILD/wineprefix,
# on the first run. Prints each failure and a count; exits 1 on a failure.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
win=$(cd "$1" && pwd)
lin=$(cd "$2" && pwd)
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || { echo "no wine64 (Debian package wine64)"; exit 1; }
for program in nimbo nimbo-design nimbo-gendeck; do
  [ -f "$win/$program.exe" ] || { echo "$win/$program.exe: not built (make windows)"; exit 1; }
  [ -x "$lin/$program" ] || { echo "$lin/$program: not built"; exit 1; }
done

export WINEPREFIX=$win/wineprefix WINEDEBUG=-all
# No display, and no offer to install Mono or Gecko: console programs only.
export WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine: making the prefix $WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
fi
# The Wine server of this prefix goes when the stage ends.
trap '"$(dirname "$wine")/wineserver" -k >/dev/null 2>&1 || true' EXIT

work=$win/wine-test
rm -rf "$work"
mkdir -p "$work/w" "$work/l"
W=$work/w L=$work/l

checks=0 failures=0
fail() {
  failures=$((failures + 1))
  echo "FAIL: $*"
}
# same WHAT FILE_A FILE_B
same() {
  checks=$((checks + 1))
  cmp -s "$2" "$3" || fail "$1: $2 and $3 differ"
}
# equal WHAT GOT WANTED
equal() {
  checks=$((checks + 1))
  [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3'"
}
# holds WHAT FILE TEXT
holds() {
  checks=$((checks + 1))
  grep -qF -- "$3" "$2" || fail "$1: $2 does not say '$3': $(head -c 400 "$2")"
}
# The programs, in their folders: exe NAME ARGS..., linux NAME ARGS...
exe() { (cd "$W" && "$wine" "$win/$1.exe" "${@:2}"); }
linux() { (cd "$L" && "$lin/$1" "${@:2}"); }

# --- Every golden: nimbo.exe with the dialogue scripted, and nimbo-design.exe.
while read -r deck listing status report; do
  case $deck in '' | '#'*) continue ;; esac
  name=$(basename "$report" .rpt)
  cp "$top/$deck" "$W/deck.dat"
  cp "$top/$deck" "$L/deck.dat"
  rm -f "$W/out.rpt"
  printf 'Y\ndeck.dat\n%s\nout.rpt\n' "$listing" | exe nimbo >"$W/screen" 2>"$W/err"
  equal "$name: nimbo.exe status" "$?" "$status"
  same "$name: nimbo.exe report" "$W/out.rpt" "$top/$report"
  printf 'Y\ndeck.dat\n%s\nout.rpt\n' "$listing" | linux nimbo >"$L/screen" 2>"$L/err"
  same "$name: nimbo.exe screen" "$W/screen" "$L/screen"
  # The report to the screen: Enter 'N' at the first question.
  printf 'N\ndeck.dat\n%s\n' "$listing" | exe nimbo >"$W/screen" 2>"$W/err"
  equal "$name: nimbo.exe to the screen, status" "$?" "$status"
  printf 'N\ndeck.dat\n%s\n' "$listing" | linux nimbo >"$L/screen" 2>"$L/err"
  same "$name: nimbo.exe to the screen" "$W/screen" "$L/screen"
  same "$name: nimbo.exe to the screen, standard error" "$W/err" "$L/err"

  flag=()
  [ "$listing" = Y ] && flag=(--listing)
  outputs=(--report d.rpt --csv d.csv --json d.json --svg d.svg --html d.html)
  exe nimbo-design "${flag[@]}" "${outputs[@]}" deck.dat >"$W/out" 2>"$W/err"
  got=$?
  linux nimbo-design "${flag[@]}" "${outputs[@]}" deck.dat >"$L/out" 2>"$L/err"
  equal "$name: nimbo-design.exe status" "$got" "$?"
  same "$name: nimbo-design.exe report" "$W/d.rpt" "$top/$report"
  for f in d.csv d.json d.svg d.html out err; do
    same "$name: nimbo-design.exe $f" "$W/$f" "$L/$f"
  done
  # The report on standard output (a stop message goes there as well).
  exe nimbo-design "${flag[@]}" deck.dat >"$W/out" 2>"$W/err"
  linux nimbo-design "${flag[@]}" deck.dat >"$L/out" 2>"$L/err"
  same "$name: nimbo-design.exe to standard output" "$W/out" "$L/out"
  same "$name: nimbo-design.exe to standard output, standard error" "$W/err" "$L/err"

  # The deck check, as text and as JSON.
  for json in "" --json; do
    exe nimbo-design --check $json deck.dat >"$W/out" 2>"$W/err"
    got=$?
    linux nimbo-design --check $json deck.dat >"$L/out" 2>"$L/err"
    equal "$name: --check $json status" "$got" "$?"
    same "$name: --check $json listing" "$W/out" "$L/out"
    same "$name: --check $json standard error" "$W/err" "$L/err"
  done
done <"$top/tests/decks/fixtures.txt"

# --- Generated decks: the generator's bytes and the designs of both builds.
for seed in 1 2 3 4 5 6; do
  rains=(formula curve)
  shapes=(tree chain fan)
  opts=(--seed "$seed" --subsystems $((seed % 3 + 1)) --pipes $((seed * 17 % 90 + 5))
    --rain "${rains[$((seed % 2))]}" --shape "${shapes[$((seed % 3))]}" --out g.dat)
  exe nimbo-gendeck "${opts[@]}"
  linux nimbo-gendeck "${opts[@]}"
  same "nimbo-gendeck.exe ${opts[*]}" "$W/g.dat" "$L/g.dat"
  exe nimbo-design --report g.rpt --json g.json g.dat 2>"$W/err"
  got=$?
  linux nimbo-design --report g.rpt --json g.json g.dat 2>"$L/err"
  equal "generated deck $seed: status" "$got" "$?"
  same "generated deck $seed: report" "$W/g.rpt" "$L/g.rpt"
  same "generated deck $seed: JSON" "$W/g.json" "$L/g.json"
done

# --- --write-deck: from the example table, over a deck that is there, and
# the round trip deck -> JSON -> deck -> the same report.
cp "$top/examples/pipes.csv" "$top/examples/rain.csv" "$W/"
cp "$top/examples/pipes.csv" "$top/examples/rain.csv" "$L/"
for pass in new replaced; do
  exe nimbo-design --write-deck new.dat --rain curve:rain.csv pipes.csv >"$W/out" 2>"$W/err"
  got=$?
  linux nimbo-design --write-deck new.dat --rain curve:rain.csv pipes.csv >"$L/out" 2>"$L/err"
  equal "--write-deck ($pass) status" "$got" "$?"
  same "--write-deck ($pass) deck" "$W/new.dat" "$L/new.dat"
  same "--write-deck ($pass) standard error" "$W/err" "$L/err"
  checks=$((checks + 1))
  leftover=$(cd "$W" && ls -A | grep -F .part)
  [ -z "$leftover" ] || fail "--write-deck ($pass) left $leftover"
done
cp "$top/examples/example.dat" "$W/example.dat"
exe nimbo-design --report e.rpt --json e.json example.dat 2>/dev/null
exe nimbo-design --write-deck back.dat e.json 2>"$W/err"
equal "--write-deck from JSON: status" "$?" 0
exe nimbo-design --report back.rpt back.dat 2>/dev/null
same "round trip through JSON: report" "$W/back.rpt" "$W/e.rpt"
same "the example's report" "$W/e.rpt" "$top/tests/decks/example.rpt"
# A deck written into a folder named with a backslash.
mkdir -p "$W/sub"
exe nimbo-design --write-deck 'sub\in.dat' e.json 2>"$W/err"
equal "--write-deck sub\\in.dat: status" "$?" 0
same "--write-deck sub\\in.dat: deck" "$W/sub/in.dat" "$W/back.dat"

# --- No report, output or deck is ever written over the deck, however the
# deck is spelled.
cp "$top/examples/example.dat" "$W/deck.dat"
cp "$W/deck.dat" "$W/longdeckname.dat"
ln -f "$W/deck.dat" "$W/hard.dat"
ln -sf deck.dat "$W/soft.dat"
full=$("$wine" winepath -w "$W/deck.dat" 2>/dev/null | tr -d '\r')
short=$(cd "$W" && "$wine" cmd /c 'for %I in (longdeckname.dat) do @echo %~snxI' 2>/dev/null |
  tr -d '\r')
spellings=(DECK.DAT 'Deck.Dat' '.\deck.dat' '.\DECK.dat' 'sub\..\deck.dat' './deck.dat'
  hard.dat soft.dat HARD.DAT)
[ -n "$full" ] && spellings+=("$full")
for spelling in "${spellings[@]}"; do
  for option in --report --csv --svg; do
    exe nimbo-design "$option" "$spelling" deck.dat >/dev/null 2>"$W/err"
    status=$?
    # On a loaded machine Wine has now and then ended one of these runs
    # with status 1 before the program said a word (the deck untouched, as
    # the checks below show). Such a run is tried once more, and said; a
    # program that does it again fails.
    if [ "$status" = 1 ] && [ ! -s "$W/err" ]; then
      echo "note: nimbo-design.exe $option $spelling deck.dat: status 1 with nothing said; run again"
      exe nimbo-design "$option" "$spelling" deck.dat >/dev/null 2>"$W/err"
      status=$?
    fi
    equal "nimbo-design.exe $option $spelling deck.dat: status" "$status" 2
    same "the deck after nimbo-design.exe $option $spelling" "$W/deck.dat" "$top/examples/example.dat"
    holds "nimbo-design.exe $option $spelling deck.dat" "$W/err" "is the deck deck.dat"
  done
  printf 'Y\ndeck.dat\nN\n%s\n' "$spelling" | exe nimbo >"$W/screen" 2>&1
  equal "nimbo.exe reporting to $spelling: status" "$?" 2
  same "the deck after $spelling" "$W/deck.dat" "$top/examples/example.dat"
done
# --write-deck never writes its deck over the table it reads, however the
# table is spelled.
cp "$W/e.json" "$W/table.json"
ln -f "$W/table.json" "$W/tablehard.json"
for spelling in TABLE.JSON '.\table.json' 'sub\..\Table.json' tablehard.json; do
  exe nimbo-design --write-deck "$spelling" table.json >/dev/null 2>"$W/err"
  equal "--write-deck $spelling table.json: status" "$?" 2
  holds "--write-deck $spelling table.json" "$W/err" "it is the table"
  same "the table after --write-deck $spelling" "$W/table.json" "$W/e.json"
done
# The deck on standard input, redirected from a file: the report is never
# that file.
for spelling in DECK.DAT '.\deck.dat' hard.dat; do
  exe nimbo-design --report "$spelling" - <"$W/deck.dat" >/dev/null 2>"$W/err"
  equal "nimbo-design.exe --report $spelling - <deck.dat: status" "$?" 2
  holds "nimbo-design.exe --report $spelling - <deck.dat" "$W/err" "is the deck -"
  same "the deck after --report $spelling - <deck.dat" "$W/deck.dat" "$top/examples/example.dat"
done
# The report as another output, spelled otherwise.
exe nimbo-design --report out.rpt --csv '.\OUT.RPT' deck.dat >/dev/null 2>"$W/err"
equal "--report out.rpt --csv .\\OUT.RPT: status" "$?" 2
holds "--report out.rpt --csv .\\OUT.RPT" "$W/err" "is the same file as --report out.rpt"
# Wine keeps no 8.3 names on a Unix folder; where it gives one, it is tried.
checks=$((checks + 1))
if [ -n "$short" ] && [ "${short,,}" != longdeckname.dat ]; then
  exe nimbo-design --report "$short" longdeckname.dat >/dev/null 2>"$W/err"
  equal "--report $short longdeckname.dat: status" "$?" 2
  same "the deck after $short" "$W/longdeckname.dat" "$top/examples/example.dat"
else
  echo "note: Wine gives no 8.3 name here (got '$short'); the short-name case is not run"
fi

# --- The names Windows keeps for devices: refused by nimbo-design.exe,
# devices to nimbo.exe.
for device in NUL con.rpt 'sub\aux.csv' COM1; do
  exe nimbo-design --report "$device" deck.dat >"$W/out" 2>"$W/err"
  equal "nimbo-design.exe --report $device: status" "$?" 2
  holds "nimbo-design.exe --report $device" "$W/err" "a name this host keeps for a device"
done
for device in NUL nul.txt; do
  printf 'Y\ndeck.dat\nN\n%s\n' "$device" | exe nimbo >"$W/screen" 2>&1
  equal "nimbo.exe reporting to $device: status" "$?" 0
  checks=$((checks + 1))
  [ ! -e "$W/$device" ] || fail "nimbo.exe reporting to $device made a file"
done

# --- Standard output closed by its reader: quiet, with the status of a
# program that SIGPIPE ends, as on Linux.
# A report of half a megabyte, more than any pipe holds.
"$lin/nimbo-gendeck" --seed 9 --subsystems 40 --pipes 100 --out "$W/big.dat"
exe nimbo-design big.dat 2>"$W/err" | head -c 10 >/dev/null
equal "nimbo-design.exe into a closed pipe: status" "${PIPESTATUS[0]}" 141
equal "nimbo-design.exe into a closed pipe: standard error" "$(cat "$W/err")" ""

# --- A UTF-8 name, through the wide command line and the wide file names.
cp "$top/examples/example.dat" "$W/réseau-été.dat"
exe nimbo-design --report 'rapport-été.rpt' 'réseau-été.dat' 2>"$W/err"
equal "UTF-8 names: status" "$?" 0
same "UTF-8 names: report" "$W/rapport-été.rpt" "$top/tests/decks/example.rpt"

# --- Two runs on one report: the first holds it (its deck still coming on
# a pipe), the second finds it in use; then the first finishes its report.
rm -f "$W/in.fifo"
mkfifo "$W/in.fifo"
printf 'old report\n' >"$W/held.rpt"
(cd "$W" && "$wine" "$win/nimbo-design.exe" --report held.rpt - <in.fifo >/dev/null 2>"$W/first.err") &
first=$!
exec 3>"$W/in.fifo"
# The first run has the report locked once it has emptied it.
for _ in $(seq 1 600); do
  [ -s "$W/held.rpt" ] || break
  sleep 0.1
done
checks=$((checks + 1))
if [ -s "$W/held.rpt" ]; then
  fail "the first run never opened held.rpt"
else
  exe nimbo-design --report held.rpt deck.dat >/dev/null 2>"$W/err"
  equal "a second nimbo-design.exe on held.rpt: status" "$?" 2
  holds "a second nimbo-design.exe on held.rpt" "$W/err" "held.rpt: In use by another run"
  printf 'Y\ndeck.dat\nN\nheld.rpt\n' | exe nimbo >"$W/screen" 2>&1
  equal "nimbo.exe on held.rpt: status" "$?" 2
  holds "nimbo.exe on held.rpt" "$W/screen" "Error Code 1062"
fi
cat "$top/examples/example.dat" >&3
exec 3>&-
wait "$first"
equal "the first run on held.rpt: status" "$?" 0
same "the first run on held.rpt: report" "$W/held.rpt" "$top/tests/decks/example.rpt"

echo "windows: $checks checks, $failures failed"
[ "$failures" -eq 0 ]
