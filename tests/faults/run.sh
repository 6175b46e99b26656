#!/usr/bin/env bash
# Faults of the file system, the console and the deck, each against the
# program as a process: what it shows, its exit status, and what it leaves
# on the disk.
#
#   tests/faults/run.sh CASE
#
# NIMBO, NIMBO_DESIGN and NIMBO_GENDECK name the programs, NIMBO_SWAP_LINKS
# the link-swapping helper, NIMBO_SOURCE_DIR the project.
#
# Every case runs in a folder of its own and checks, besides what it is
# about, that the run ends in one of its defined ways and writes nothing to
# standard error (a sanitizer's report goes there).
set -euo pipefail

: "${NIMBO:?NIMBO must name the program}"
: "${NIMBO_GENDECK:?NIMBO_GENDECK must name the deck generator}"
: "${NIMBO_SOURCE_DIR:?NIMBO_SOURCE_DIR must name the project folder}"
# A sanitizer's own exit status must not pass for one of the program's.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=99"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=99:halt_on_error=1"

work=$(mktemp -d "${TMPDIR:-/tmp}/nimbo-faults.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
  echo "FAIL [$case_name${step:+, $step}]: $*" >&2
  failures=$((failures + 1))
}

STOP_LINE='Stop - Program terminated.'
LOCATION='PC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000'
EMPTY_DECK='    0  10. 100.  0.2  10.'

# run_nimbo STDIN_FILE [ARGS...]: the program in $work, its screen in
# `stdout`, its standard error in `stderr`, its exit status in $status.
run_nimbo() {
  local input=$1
  shift
  set +e
  "$NIMBO" "$@" <"$input" >stdout 2>stderr
  status=$?
  set -e
}

# answers LINE...: a standard input of these lines.
answers() { printf '%s\n' "$@" >stdin; }

expect_status() {
  [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"
  [ ! -s stderr ] || fail "standard error is not empty: $(head -c 300 stderr)"
}

# The screen ends with `text` (given with printf escapes).
expect_screen_end() {
  printf "$1" >expected.tail
  local n
  n=$(stat -c %s expected.tail)
  tail -c "$n" stdout | cmp -s - expected.tail || fail "the screen ends with [$(tail -c "$n" stdout | od -c | head -5)]"
}

expect_stop() {
  expect_status "$1"
  expect_screen_end "$STOP_LINE\n"
  ! grep -q '? Error:' stdout || fail "an error report before the stop line"
}

# expect_error CODE STATUS MESSAGE: exit status 2 and the run-time error
# report as the screen's last lines, with no stop line.
expect_error() {
  expect_status 2
  local status_part=""
  [ -z "$2" ] || status_part=", Status  $2"
  expect_screen_end "\n? Error: $3\n  Error Code $1$status_part\n$LOCATION\n"
  ! grep -q "$STOP_LINE" stdout || fail "a stop line with an error report"
}

# Either of the defined ends, for decks whose end is not the point.
expect_some_end() {
  case $status in
    0 | 1) expect_stop "$status" ;;
    2) tail -n 3 stdout | head -n 1 | grep -q '^? Error: ' || fail "status 2 without an error report"
       [ "$(tail -n 1 stdout)" = "$LOCATION" ] || fail "status 2 without the location line last"
       [ ! -s stderr ] || fail "standard error is not empty" ;;
    *) fail "exit status $status is none of the program's" ;;
  esac
}

expect_bytes() {  # FILE, then the expected bytes with printf escapes
  printf "$2" >expected.bytes
  cmp -s "$1" expected.bytes || fail "$1 holds [$(od -c "$1" | head -8)]"
}

expect_absent() { [ ! -e "$1" ] || fail "$1 was created"; }

# A report whose every byte is printable, a form feed, or a CR LF line end.
expect_clean_report() {
  # -z: a report holds no NUL, so it is one record and a CR is seen with
  # what follows it.
  if LC_ALL=C grep -q -z -a -P '[^\x20-\x7e\f\r\n]|\r(?!\n)|(?<!\r)\n' "$1"; then
    fail "$1 holds a character no record writes"
  fi
  [ ! -s "$1" ] || [ "$(tail -c 2 "$1" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$1 ends inside a record"
  ! grep -q -a -e '#INF' -e '#NAN' -e '#IND' "$1" || fail "$1 shows a value that is not a number"
}

# ---------------------------------------------------------------- the report file

# A file-size limit part way through the report: the write that passes it is
# "Device full", and the file keeps exactly the bytes before the limit.
case_report_size_limit() {
  "$NIMBO_GENDECK" --pipes 600 --subsystems 3 --shape tree --order shuffled --out deck.dat
  answers Y deck.dat N out.rpt
  run_nimbo stdin
  expect_stop 0
  mv out.rpt full.rpt
  local size
  size=$(stat -c %s full.rpt)
  local kb
  for kb in 1 4 64 100 $((size / 1024 + 1)); do
    step="limit ${kb}K"
    set +e
    (ulimit -f "$kb" && exec "$NIMBO" <stdin >stdout 2>stderr)
    status=$?
    set -e
    if [ $((kb * 1024)) -ge "$size" ]; then
      expect_stop 0
      cmp -s out.rpt full.rpt || fail "a limit above the report changed it"
    else
      expect_error 1028 0008 "Device full error in file out.rpt"
      [ "$(stat -c %s out.rpt)" -eq $((kb * 1024)) ] || fail "out.rpt holds $(stat -c %s out.rpt) bytes"
      cmp -s out.rpt <(head -c $((kb * 1024)) full.rpt) || fail "out.rpt is not the first bytes of the report"
    fi
  done
}

# The screen hitting the limit while the name list asks for a name (its
# prompt and its message are written outside any transfer): an error report,
# never an escape, and the screen holds what came before.
case_screen_size_limit() {
  echo "$EMPTY_DECK" >deck.dat
  local blanks
  for blanks in 0 1; do
    step="$blanks blank replies"
    { printf 'X\nX\nX\nY\n\nN\n'; for _ in $(seq "$blanks"); do echo; done; printf '\ndeck.dat\nout.rpt\n'; } >stdin
    run_nimbo stdin
    expect_stop 0
    mv stdout full.screen
    set +e
    (ulimit -f 1 && exec "$NIMBO" <stdin >stdout 2>stderr)
    status=$?
    set -e
    # The report file would follow; the screen error ends the run first.
    [ "$status" -eq 2 ] || fail "exit status $status, expected 2"
    [ ! -s stderr ] || fail "standard error is not empty"
    cmp -s stdout <(head -c 1024 full.screen) || fail "the screen is not the first 1024 bytes of the dialogue"
    # Make sure the limit falls where it is meant to: in "UNIT 6? " or in
    # "File name missing or blank - Please enter name".
    case $(tail -c 3 stdout) in
      UNI | Fil) ;;
      *) fail "the limit falls elsewhere: [$(tail -c 20 stdout)]" ;;
    esac
    rm -f out.rpt
  done
  # A screen that takes nothing: the first question cannot be asked.
  answers Y deck.dat N out.rpt
  local screen
  for screen in full closed; do
    step="$screen standard output"
    set +e
    if [ "$screen" = full ]; then "$NIMBO" <stdin >/dev/full 2>stderr; else "$NIMBO" <stdin >&- 2>stderr; fi
    status=$?
    set -e
    expect_status 2
    expect_absent out.rpt
  done
}

# ---------------------------------------------------------------- the console

# The console input ending at every question, the UNIT prompts included, and
# a standard input that is closed or a folder.
case_end_of_input_at_each_prompt() {
  echo "$EMPTY_DECK" >deck.dat
  local -a to_file=(Y deck.dat N out.rpt) to_screen=(N deck.dat N) to_unit=(Y "" N "" deck.dat)
  local given
  for given in 0 1 2 3; do
    step="file, $given answers"
    answers "${to_file[@]:0:$given}"
    [ "$given" -gt 0 ] || : >stdin
    run_nimbo stdin
    expect_error 1298 0003 "Operation error in file USER"
    expect_absent out.rpt
  done
  for given in 1 2; do
    step="screen, $given answers"
    answers "${to_screen[@]:0:$given}"
    run_nimbo stdin
    expect_error 1298 0003 "Operation error in file USER"
  done
  step="at UNIT 17?"
  answers "${to_unit[@]:0:4}"
  run_nimbo stdin
  expect_error 1298 0003 "Operation error in file USER"
  expect_screen_end "UNIT 17? \n? Error: Operation error in file USER\n  Error Code 1298, Status  0003\n$LOCATION\n"
  step="at UNIT 6?"
  answers "${to_unit[@]:0:5}"
  expect_absent out.rpt
  run_nimbo stdin
  expect_error 1298 0003 "Operation error in file USER"
  expect_absent out.rpt
  step="closed standard input"
  set +e
  "$NIMBO" <&- >stdout 2>stderr
  status=$?
  set -e
  expect_error 1298 0003 "Operation error in file USER"
  step="a folder as standard input"
  run_nimbo .
  expect_error 1298 0003 "Operation error in file USER"
}

# Console lines: 132 characters are taken, 133 are error 1273 at any
# question, however long the line runs on and whether or not it ends.
case_console_line_length() {
  echo "$EMPTY_DECK" >deck.dat
  local long132 long133
  long132="deck.dat$(printf '%124s' '')"
  long133="$(printf 'Y%132s' '')"
  step="132 characters"
  answers Y "$long132" N out.rpt
  run_nimbo stdin
  expect_stop 0
  expect_bytes out.rpt '\f\r\n'
  local at
  for at in 0 1 2 3; do
    step="133 characters at question $at"
    local -a a=(Y deck.dat N out.rpt)
    a[$at]=$long133
    answers "${a[@]}"
    rm -f out.rpt
    run_nimbo stdin
    expect_error 1273 000E "Data format error in file USER"
    [ "$at" -lt 3 ] && expect_absent out.rpt
  done
  step="a megabyte without a line end"
  head -c 1048576 /dev/zero | tr '\0' Y >stdin
  run_nimbo stdin
  expect_error 1273 000E "Data format error in file USER"
  step="CR LF line ends"
  printf 'Y\r\ndeck.dat\r\nN\r\nout.rpt\r\n' >stdin
  rm -f out.rpt
  run_nimbo stdin
  expect_stop 0
  expect_bytes out.rpt '\f\r\n'
}

# ---------------------------------------------------------------- names

case_names_that_cannot_be_opened() {
  echo "$EMPTY_DECK" >deck.dat
  mkdir folder
  local -a cases=(
    "folder|1035|000B|Protected file error in file folder"
    "nofolder/deck.dat|1033|000A|File not found error in file nofolder/deck.dat"
    "nodeck.dat|1032|000A|File not found error in file nodeck.dat"
    "deck.dat/x|1033|000A|File not found error in file deck.dat/x"
  )
  local c name code st message
  for c in "${cases[@]}"; do
    IFS='|' read -r name code st message <<<"$c"
    step="deck $name"
    answers Y "$name" N out.rpt
    run_nimbo stdin
    expect_error "$code" "$st" "$message"
    expect_absent out.rpt
    step="report $name"
    [ "$name" != nodeck.dat ] || continue
    answers Y deck.dat N "$name"
    run_nimbo stdin
    expect_error "$code" "$st" "$message"
  done
  # A NUL is the one character no file name can hold here.
  step="a NUL in the deck name"
  printf 'Y\ndeck\0.dat\nN\nout.rpt\n' >stdin
  run_nimbo stdin
  expect_error 1027 0007 'File name error in file deck\0.dat'
  expect_absent out.rpt
  step="a NUL in the report name"
  printf 'Y\ndeck.dat\nN\nout\0.rpt\n' >stdin
  run_nimbo stdin
  expect_error 1027 0007 'File name error in file out\0.rpt'
  expect_absent out.rpt
  [ "$(cat deck.dat)" = "$EMPTY_DECK" ] || fail "the deck was changed"
}

# The report named as the deck through spellings and links the same-name
# check as typed cannot see: refused, asked again, the deck unchanged.
case_report_reaching_the_deck() {
  printf '%s\r\n' "$EMPTY_DECK" >deck.dat
  cp deck.dat original.dat
  mkdir -p sub
  ln -s . here
  ln -s deck.dat link1
  ln -s link1 link2
  ln deck.dat sub/hard
  local -a spellings=("./deck.dat" ".//deck.dat" "here/deck.dat" "here/here/link2" "sub/hard" "sub/../link1")
  local s
  for s in "${spellings[@]}"; do
    step="report $s"
    answers Y deck.dat N "$s" deck.dat N out.rpt
    rm -f out.rpt
    run_nimbo stdin
    expect_stop 0
    [ "$(grep -c 'CANNOT BE THE SAME' stdout)" -eq 1 ] || fail "not refused once"
    cmp -s deck.dat original.dat || fail "the deck was changed"
    expect_bytes out.rpt '\f\r\n'
  done
  step="deck through a link, report by its own name"
  answers Y link2 N deck.dat link2 N out.rpt
  rm -f out.rpt
  run_nimbo stdin
  expect_stop 0
  [ "$(grep -c 'CANNOT BE THE SAME' stdout)" -eq 1 ] || fail "not refused once"
  cmp -s deck.dat original.dat || fail "the deck was changed"
  step="both names on the command line, the report a full path"
  answers Y "" N "" deck.dat N out.rpt
  rm -f out.rpt
  run_nimbo stdin deck.dat "$work/deck.dat"
  expect_stop 0
  [ "$(grep -c 'CANNOT BE THE SAME' stdout)" -eq 1 ] || fail "not refused once"
  cmp -s deck.dat original.dat || fail "the deck was changed"
  expect_bytes out.rpt '\f\r\n'
  # A deck that cannot be written is still told apart from another file
  # that cannot be written (for root every file can be written).
  if [ "$(id -u)" -ne 0 ]; then
    step="a read-only deck"
    chmod a-w deck.dat
    answers Y deck.dat N ./deck.dat deck.dat N out.rpt
    rm -f out.rpt
    run_nimbo stdin
    expect_stop 0
    [ "$(grep -c 'CANNOT BE THE SAME' stdout)" -eq 1 ] || fail "not refused once"
    chmod u+w deck.dat
  fi
}

# A link exchanged with another in a tight loop while the report is opened
# through it: the report is written to the file it leads to when opened, or
# refused when that is the deck; the deck keeps its bytes every time. The
# deck is deck.dat, reached also by the link a; the report is named b, which
# leads to other.rpt or, after an exchange, to the deck.
case_report_link_swap() {
  : "${NIMBO_SWAP_LINKS:?NIMBO_SWAP_LINKS must name the helper}"
  printf '%s\r\n' "$EMPTY_DECK" >deck.dat
  cp deck.dat original.dat
  : >other.rpt
  ln -s deck.dat a
  ln -s other.rpt b
  "$NIMBO_SWAP_LINKS" a b &
  local swapper=$! refused=0 written=0 i
  answers Y deck.dat N b deck.dat N fallback.rpt
  for i in $(seq 200); do
    step="run $i"
    rm -f fallback.rpt
    run_nimbo stdin
    expect_stop 0
    if ! cmp -s deck.dat original.dat; then
      fail "the deck was changed"
      break
    fi
    if grep -q 'CANNOT BE THE SAME' stdout; then
      refused=$((refused + 1))
      expect_bytes fallback.rpt '\f\r\n'
    else
      written=$((written + 1))
      expect_absent fallback.rpt
    fi
  done
  kill "$swapper"
  wait "$swapper" 2>/dev/null || true
  step=
  echo "link swap: $refused runs refused, $written written"
  # Both must have happened, or the links were not being exchanged.
  [ "$refused" -gt 0 ] && [ "$written" -gt 0 ] || fail "the swap never took effect: $refused refused, $written written"
  [ "$(cat other.rpt)" = "" ] || expect_bytes other.rpt '\f\r\n'
}

# A deck typed in through standard input: a report named as the file that
# standard input reads is refused like one named as a deck file.
case_keyboard_deck_as_report() {
  : "${NIMBO_DESIGN:?NIMBO_DESIGN must name nimbo-design}"
  step="nimbo < s.txt"
  printf 'Y\nUSER\nN\ns.txt\nUSER\nN\nout.rpt\n%s\n' "$EMPTY_DECK" >s.txt
  cp s.txt original.txt
  run_nimbo s.txt
  expect_stop 0
  [ "$(grep -c 'CANNOT BE THE SAME' stdout)" -eq 1 ] || fail "not refused once"
  cmp -s s.txt original.txt || fail "the answer file was changed"
  expect_bytes out.rpt '\f\r\n'
  step="nimbo-design --report d.dat - < d.dat"
  printf '%s\n' "$EMPTY_DECK" >d.dat
  cp d.dat original.dat
  set +e
  "$NIMBO_DESIGN" --report d.dat - <d.dat >stdout 2>stderr
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "exit status $status, expected 2"
  grep -q 'd.dat' stderr || fail "the refusal does not name d.dat: $(cat stderr)"
  cmp -s d.dat original.dat || fail "the deck was changed"
}

# A report file that another run holds: refused with the run-time error
# report of a file in use, the file untouched; once let go, it is written.
case_report_in_use() {
  : "${NIMBO_DESIGN:?NIMBO_DESIGN must name nimbo-design}"
  echo "$EMPTY_DECK" >deck.dat
  printf 'the other run\r\n' >out.rpt
  cp out.rpt held.rpt
  ln -s out.rpt link.rpt
  local name
  for name in out.rpt link.rpt; do
    step="held by flock, named $name"
    answers Y deck.dat N "$name"
    set +e
    flock out.rpt "$NIMBO" <stdin >stdout 2>stderr
    status=$?
    set -e
    expect_error 1062 000C "File in use error in file $name"
    cmp -s out.rpt held.rpt || fail "out.rpt was changed"
  done
  step="nimbo-design, held by flock"
  set +e
  flock out.rpt "$NIMBO_DESIGN" --report out.rpt deck.dat >stdout 2>stderr
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "exit status $status, expected 2"
  cmp -s out.rpt held.rpt || fail "out.rpt was changed"

  # Two runs of the program: the first holds the report open while it waits
  # for its deck from the keyboard; the second is refused meanwhile.
  step="held by another run"
  rm -f out.rpt
  mkfifo fifo
  "$NIMBO" <fifo >first.stdout 2>first.stderr &
  local first=$!
  exec 3>fifo
  printf 'Y\nUSER\nN\nout.rpt\n' >&3
  # Until it has the report open and sleeps in the read of the deck.
  local i
  for i in $(seq 2000); do
    if ls -l "/proc/$first/fd" 2>/dev/null | grep -q "$(pwd -P)/out.rpt" &&
       [ "$(awk '{print $3}' "/proc/$first/stat" 2>/dev/null)" = S ]; then break; fi
    sleep 0.01
  done
  answers Y deck.dat N out.rpt
  run_nimbo stdin
  expect_error 1062 000C "File in use error in file out.rpt"
  [ ! -s out.rpt ] || fail "the refused run wrote into out.rpt"
  printf '%s\n' "$EMPTY_DECK" >&3
  exec 3>&-
  set +e
  wait "$first"
  status=$?
  set -e
  [ "$status" -eq 0 ] || fail "the first run ended with $status"
  expect_bytes out.rpt '\f\r\n'
  step="let go"
  run_nimbo stdin
  expect_stop 0
  expect_bytes out.rpt '\f\r\n'
  # Devices are not locked: two runs may both write to /dev/null.
  step="/dev/null held"
  answers Y deck.dat N /dev/null
  set +e
  flock /dev/null "$NIMBO" <stdin >stdout 2>stderr
  status=$?
  set -e
  expect_stop 0
}

# Memory limits from too little to load the program to enough for the run:
# every run the program itself starts ends as designed or with status 2 and
# "out of memory", never an abort. (Under the sanitizers, which reserve
# their shadow memory up front, no run starts: nothing is checked.)
case_out_of_memory() {
  echo "$EMPTY_DECK" >deck.dat
  answers Y deck.dat N out.rpt
  local kb short=0 designed=0
  for kb in $(seq 3000 20 12000); do
    step="ulimit -v $kb"
    rm -f out.rpt
    set +e
    (ulimit -v "$kb" && exec "$NIMBO" <stdin >stdout 2>stderr)
    status=$?
    set -e
    # 127: the loader could not start the program (it says why in words of
    # its own); the sanitizer's runtime likewise fails before the program.
    if [ "$status" -eq 127 ] || grep -q -e 'ReserveShadowMemoryRange' -e 'AddressSanitizer' stderr; then
      continue
    fi
    case $status in
      0) designed=$((designed + 1))
         [ ! -s stderr ] || fail "standard error is not empty: $(head -c 200 stderr)"
         expect_bytes out.rpt '\f\r\n' ;;
      2) short=$((short + 1))
         [ "$(cat stderr)" = "nimbo: out of memory" ] || fail "standard error holds [$(head -c 200 stderr)]" ;;
      *) fail "exit status $status: $(head -c 200 stderr)" ;;
    esac
  done
  step=
  echo "out of memory: $short runs short of memory, $designed designed"
  if [ "$designed" -gt 0 ]; then
    [ "$short" -gt 0 ] || fail "no limit left the program short of memory"
  fi
}

# ---------------------------------------------------------------- the deck

# deck_case NAME STATUS EXPECTED: the deck in deck.dat gives this status and
# exactly the report in the file EXPECTED.
deck_case() {
  step=$1
  answers Y deck.dat N out.rpt
  rm -f out.rpt
  run_nimbo stdin
  expect_stop "$2"
  cmp -s out.rpt "$3" || fail "out.rpt holds [$(od -c out.rpt | head -8)]"
}

# The page of one subsystem of no pipes under the run card of EMPTY_DECK
# with NSUB 1, without the closing page eject: written by the program from a
# plain deck, to compare the faulty decks with.
empty_subsystem_page() {
  printf '    1  10. 100.  0.2  10.\n    0\n' >page.dat
  printf 'Y\npage.dat\nN\npage.rpt\n' | "$NIMBO" >/dev/null 2>&1 || true
  head -c $(($(stat -c %s page.rpt) - 3)) page.rpt
}

case_deck_bytes() {
  printf ' READ ERROR IN CARD 1\r\n\f\r\n' >card1.rpt
  printf ' READ ERROR IN CARD 3 - NNODES\r\n\f\r\n' >card3.rpt
  printf '\f\r\n' >eject.rpt
  { empty_subsystem_page; printf '\f\r\n'; } >one-page.rpt
  printf '  \0 0  10. 100.  0.2  10.\n' >deck.dat
  deck_case "a NUL in a field" 1 card1.rpt
  { printf '%s' "$EMPTY_DECK"; head -c 1000 /dev/zero; printf '\n'; } >deck.dat
  deck_case "NULs past the card's columns" 0 eject.rpt
  printf '    1  10. 100.  0.2  10.\n\032    0\n' >deck.dat
  deck_case "code 26 before card 3" 1 card3.rpt
  printf '    1  10. 100.  0.2  10.\n    0\032\n    0\n' >deck.dat
  deck_case "code 26 ending the last card" 0 one-page.rpt
  printf '    1  10. 100.  0.2  10.\r    0\r\n' >deck.dat
  deck_case "a CR alone is no line end" 1 card3.rpt
  printf '   1\r  10. 100.  0.2  10.\n' >deck.dat
  deck_case "a CR alone within a field" 1 card1.rpt
  { printf '    1  10. 100.  0.2  10.'; head -c 5000000 /dev/zero | tr '\0' 7; printf '\n    0'
    head -c 5000000 /dev/zero | tr '\0' 9; } >deck.dat
  deck_case "lines of 5 million characters" 0 one-page.rpt
  head -c 30000 "$NIMBO" >deck.dat
  deck_case "the program itself as a deck" 1 card1.rpt
  # Garbage after good cards, and good cards cut short by garbage: the end
  # is one of the program's and the report stays whole.
  local seed
  for seed in 1 2 3 4 5 6 7 8; do
    step="garbage $seed"
    { cat "$NIMBO_SOURCE_DIR/examples/example.dat"; garbage "$seed" 4096; } >deck.dat
    answers Y deck.dat N out.rpt
    run_nimbo stdin
    expect_some_end
    expect_clean_report out.rpt
    step="cut by garbage $seed"
    { head -c $((seed * 97)) "$NIMBO_SOURCE_DIR/examples/example.dat"; garbage "$seed" 512; } >deck.dat
    run_nimbo stdin
    expect_some_end
    expect_clean_report out.rpt
  done
}

# N bytes 0..255 from a fixed linear congruential sequence.
garbage() {
  local x=$1 n=$2 format="" byte i
  for ((i = 0; i < n; i++)); do
    x=$(((x * 1103515245 + 12345) % 2147483648))
    printf -v byte '\\%03o' $(((x >> 16) & 255))
    format+=$byte
  done
  printf "$format"
}

# NSUB of 32767 with a deck that ends after the first subsystem.
case_many_subsystems_deck_ends_early() {
  printf '32767  10. 100.  0.2  10.\n    0\n' >deck.dat
  { empty_subsystem_page; printf ' READ ERROR IN CARD 3 - NNODES\r\n\f\r\n'; } >expected.rpt
  deck_case "NSUB 32767, one subsystem" 1 expected.rpt
}

# 32767 subsystems of no pipes: each gets its page, and the run ends after
# the last, though the deck has one card more (a 16-bit subsystem count
# would wrap there and go on reading).
case_32767_empty_subsystems() {
  { echo "32767  10. 100.  0.2  10."; printf '    0\n%.0s' $(seq 32768); } >deck.dat
  step="32767 subsystems"
  answers Y deck.dat N out.rpt
  run_nimbo stdin
  expect_stop 0
  [ "$(grep -a -c 'SUBSYSTEM NO' out.rpt)" -eq 32767 ] || fail "$(grep -a -c 'SUBSYSTEM NO' out.rpt) subsystem headers"
  ! grep -q -a 'READ ERROR' out.rpt || fail "a read error after the last subsystem"
  [ "$(tail -c 3 out.rpt | od -An -c | tr -d ' ')" = '\f\r\n' ] || fail "the report does not end with the page eject"
}

# ---------------------------------------------------------------- number limits

# limit_deck CARD COLUMN WIDTH VALUE: a deck of one subsystem of two pipes,
# formula rain (curve rain for CARD curve), with VALUE right-justified in
# the field at COLUMN of CARD (run, curve, node1, node2; the first pipe's).
limit_deck() {
  local -a lines=('    1  10. 100.  0.2  10.')
  if [ "$1" = curve ]; then lines=('    1   2.   0.   0.   0.' '   5.   6. 200.   2.'); fi
  lines+=('    2'
    '    1    2   18  300    105.50    102.50     0.013' '      2.00      0.50     300.0     0.020'
    '    2    0   18  400    102.40     98.40     0.013' '      1.50      0.40     150.0     0.020')
  local target
  case $1 in
    run) target=0 ;;
    curve) target=1 ;;
    node1) target=$((${#lines[@]} - 4)) ;;
    node2) target=$((${#lines[@]} - 3)) ;;
  esac
  local line
  line=$(printf '%-80s' "${lines[$target]}")
  lines[$target]="${line:0:$(($2 - 1))}$(printf "%${3}s" "$4")${line:$(($2 - 1 + $3))}"
  printf '%s\n' "${lines[@]}"
}

# Every real field of the deck at and beyond the limits of single precision
# (for the F5.0 fields the widest values five columns hold). Beyond the
# largest value a field does not read: its card's read error. At the limits
# the run ends in one of its defined ways, with the message of the check
# that the value trips, and the report never shows a value that is not a
# number. Each row: field, value, exit status, and "designed", the last
# message line of the report, or the run-time error.
case_single_precision_limits() {
  local -A where=(
    [RETPER]="run 6 5" [C1]="run 11 5" [C2]="run 16 5" [C3]="run 21 5" [DUR]="curve 1 5" [RINT]="curve 6 5"
    [ELUP]="node1 21 10" [ELDN]="node1 31 10" [ANN]="node1 41 10"
    [AREA]="node2 1 10" [COEF]="node2 11 10" [GL]="node2 21 10" [GS]="node2 31 10"
  )
  local name value expected_status expected card col width
  while read -r name value expected_status expected; do
    step="$name = $value"
    read -r card col width <<<"${where[$name]}"
    limit_deck "$card" "$col" "$width" "$value" >deck.dat
    answers Y deck.dat N out.rpt
    rm -f out.rpt
    run_nimbo stdin
    expect_some_end
    expect_clean_report out.rpt
    [ "$status" -eq "$expected_status" ] || fail "exit status $status, expected $expected_status"
    local seen
    seen=$(limit_outcome)
    [ "$seen" = "$expected" ] || fail "ended with [$seen], expected [$expected]"
  done <<'TABLE'
RETPER 34E37 0 designed
RETPER -3E38 2 error 2133
RETPER 1E-45 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .833E-08     1
RETPER 1E-46 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .000E+00     1
RETPER 35E37 1 READ ERROR IN CARD 1
RETPER 4E38 1 READ ERROR IN CARD 1
C1 34E37 2 error 2101
C1 -3E38 1 BUT NO CURVE IS READ WHEN C2 IS NOT ZERO.  NIMBO PROGRAM STOPS.
C1 1E-45 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .000E+00     1
C1 1E-46 1 DESCENDING ORDER.  NIMBO PROGRAM STOPS.
C1 35E37 1 READ ERROR IN CARD 1
C1 4E38 1 READ ERROR IN CARD 1
C2 34E37 2 error 2101
C2 -3E38 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .000E+00     1
C2 1E-45 0 designed
C2 1E-46 1 DESCENDING ORDER.  NIMBO PROGRAM STOPS.
C2 35E37 1 READ ERROR IN CARD 1
C2 4E38 1 READ ERROR IN CARD 1
C3 34E37 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .466E-36     1
C3 -3E38 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX:-.528E-36     1
C3 1E-45 0 designed
C3 1E-46 0 designed
C3 35E37 1 READ ERROR IN CARD 1
C3 4E38 1 READ ERROR IN CARD 1
DUR 34E37 1 DESCENDING ORDER.  NIMBO PROGRAM STOPS.
DUR -3E38 0 designed
DUR 1E-45 0 designed
DUR 1E-46 0 designed
DUR 35E37 1 READ ERROR IN CARD 2
DUR 4E38 1 READ ERROR IN CARD 2
RINT 34E37 2 error 2101
RINT -3E38 1 DESCENDING ORDER.  NIMBO PROGRAM STOPS.
RINT 1E-45 1 DESCENDING ORDER.  NIMBO PROGRAM STOPS.
RINT 1E-46 1 DESCENDING ORDER.  NIMBO PROGRAM STOPS.
RINT 35E37 1 READ ERROR IN CARD 2
RINT 4E38 1 READ ERROR IN CARD 2
ELUP 3.4028E38 0 designed
ELUP -3.4028E38 1 FROM NODE   1    TO NODE   2    NEGATIVE SLOPE ON THIS PIPE
ELUP 1.4E-45 1 FROM NODE   1    TO NODE   2    NEGATIVE SLOPE ON THIS PIPE
ELUP 1.17E-38 1 FROM NODE   1    TO NODE   2    NEGATIVE SLOPE ON THIS PIPE
ELUP -1E-40 1 FROM NODE   1    TO NODE   2    NEGATIVE SLOPE ON THIS PIPE
ELUP 1E-50 1 FROM NODE   1    TO NODE   2    NEGATIVE SLOPE ON THIS PIPE
ELUP 3.40283E38 1 READ ERROR IN NODES - CARD 1
ELUP 1E39 1 READ ERROR IN NODES - CARD 1
ELDN 3.4028E38 1 FROM NODE   1    TO NODE   2    NEGATIVE SLOPE ON THIS PIPE
ELDN -3.4028E38 0 designed
ELDN 1.4E-45 0 designed
ELDN 1.17E-38 0 designed
ELDN -1E-40 0 designed
ELDN 1E-50 0 designed
ELDN 3.40283E38 1 READ ERROR IN NODES - CARD 1
ELDN 1E39 1 READ ERROR IN NODES - CARD 1
ANN 3.4028E38 2 error 2101
ANN -3.4028E38 2 error 2101
ANN 1.4E-45 1 PROGRAM STOP:ZERO DIVIDE: ANN,I  .140E-44     1
ANN 1.17E-38 1 PROGRAM STOP:ZERO DIVIDE: ANN,I  .117E-37     1
ANN -1E-40 1 PROGRAM STOP:ZERO DIVIDE: ANN,I -.100E-39     1
ANN 1E-50 1 PROGRAM STOP:ZERO DIVIDE: ANN,I  .000E+00     1
ANN 3.40283E38 1 READ ERROR IN NODES - CARD 1
ANN 1E39 1 READ ERROR IN NODES - CARD 1
AREA 3.4028E38 2 error 2101
AREA -3.4028E38 2 error 2101
AREA 1.4E-45 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .000E+00     1
AREA 1.17E-38 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .722E-37     1
AREA -1E-40 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX:-.617E-39     1
AREA 1E-50 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .000E+00     1
AREA 3.40283E38 1 READ ERROR IN NODES - CARD 2
AREA 1E39 1 READ ERROR IN NODES - CARD 2
COEF 3.4028E38 2 error 2101
COEF -3.4028E38 2 error 2101
COEF 1.4E-45 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .350E-43     1
COEF 1.17E-38 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .289E-36     1
COEF -1E-40 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX:-.247E-38     1
COEF 1E-50 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .000E+00     1
COEF 3.40283E38 1 READ ERROR IN NODES - CARD 2
COEF 1E39 1 READ ERROR IN NODES - CARD 2
GL 3.4028E38 1 PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .964E-26     1
GL -3.4028E38 2 error 2133
GL 1.4E-45 0 designed
GL 1.17E-38 0 designed
GL -1E-40 2 error 2133
GL 1E-50 0 designed
GL 3.40283E38 1 READ ERROR IN NODES - CARD 2
GL 1E39 1 READ ERROR IN NODES - CARD 2
GS 3.4028E38 0 designed
GS -3.4028E38 2 error 2133
GS 1.4E-45 1 PROGRAM STOP: ZERO DIVIDE BY GL: .300E+03
GS 1.17E-38 1 PROGRAM STOP: ZERO DIVIDE BY GL: .300E+03
GS -1E-40 1 PROGRAM STOP: ZERO DIVIDE BY GL: .300E+03
GS 1E-50 1 PROGRAM STOP: ZERO DIVIDE BY GL: .300E+03
GS 3.40283E38 1 READ ERROR IN NODES - CARD 2
GS 1E39 1 READ ERROR IN NODES - CARD 2
TABLE
}

# What a run ended with: "designed", the last message line of the report,
# or the code of the run-time error.
limit_outcome() {
  case $status in
    0) echo designed ;;
    1) tr -d '\r\f' <out.rpt | grep -a -v '^ *$' | tail -n 1 | sed 's/^ *//' ;;
    *) grep -a -o 'Error Code [0-9]*' stdout | sed 's/Error Code /error /' ;;
  esac
}

# ---------------------------------------------------------------- main

case_name=${1:?which case}
step=
"case_${case_name//-/_}"
if [ "$failures" -gt 0 ]; then
  echo "$case_name: $failures failure(s)" >&2
  exit 1
fi
echo "$case_name: passed"
