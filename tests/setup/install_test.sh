#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses what was installed: the
# programs from PREFIX/bin, the pages from PREFIX/share/man/man1, rendered
# by man with its warnings on.
#
#   install_test.sh BUILD SOURCE
set -uo pipefail
build=${1:?build folder}
src=${2:?source folder}

if ! command -v man >/dev/null 2>&1; then
  echo "skipped: man is not installed (Debian package man-db)"
  exit 77
fi

prefix=$(mktemp -d /tmp/nimbo-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# With the Python module built, the prefix is made a virtual environment of
# the module's interpreter first, so that its own python3 must find the
# module where the install put it, with no PYTHONPATH.
python=$(sed -n 's/^NIMBO_PYTHON_EXECUTABLE:INTERNAL=//p' "$build/CMakeCache.txt")
if grep -q '^NIMBO_PYTHON_BUILT:INTERNAL=ON' "$build/CMakeCache.txt"; then
  "$python" -m venv --without-pip --system-site-packages "$prefix" || fail "no virtual environment made at $prefix"
fi
cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" || fail "cmake --install: $(cat "$prefix/install.log")"
for f in bin/nimbo bin/nimbo-design bin/nimbo-gendeck share/man/man1/nimbo.1 share/man/man1/nimbo-design.1 \
  share/man/man1/nimbo-gendeck.1 share/doc/nimbo/README.md; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for p in nimbo nimbo-design nimbo-gendeck; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is not executable"
done

# The installed programs run from anywhere, on their own.
cd "$prefix"
[ "$(bin/nimbo --version)" = "nimbo 1.0.0" ] || fail "nimbo --version: $(bin/nimbo --version)"
[ "$(bin/nimbo-design --version)" = "nimbo-design 1.0.0" ] || fail "nimbo-design --version"
bin/nimbo --help | grep -q '^usage: nimbo' || fail "nimbo --help"
bin/nimbo-gendeck --seed 3 --subsystems 2 --pipes 20 --out gen.dat || fail "nimbo-gendeck"
bin/nimbo-design --check gen.dat >check.txt || fail "a generated deck does not pass the check: $(cat check.txt)"
cp "$src/examples/example.dat" deck.dat
bin/nimbo-design --report design.rpt --csv design.csv deck.dat || fail "nimbo-design on the example deck"
cmp -s design.rpt "$src/tests/decks/example.rpt" || fail "the installed nimbo-design's report differs"
printf 'Y\ndeck.dat\nN\nnimbo.rpt\n' | bin/nimbo >screen.txt || fail "nimbo on the example deck: $(cat screen.txt)"
cmp -s nimbo.rpt "$src/tests/decks/example.rpt" || fail "the installed nimbo's report differs"

# The module designs from the prefix's own interpreter, the report that
# of the programs.
if [ -n "$python" ] && grep -q '^NIMBO_PYTHON_BUILT:INTERNAL=ON' "$build/CMakeCache.txt"; then
  ls lib/python3*/site-packages/nimbo/_nimbo*.so >/dev/null 2>&1 || fail "the module is not in lib/python3.X/site-packages/nimbo"
  env -u PYTHONPATH bin/python3 -c '
import sys, nimbo
r = nimbo.design("deck.dat")
assert nimbo.__file__.startswith(sys.prefix), nimbo.__file__
sys.stdout.buffer.write(r.report)' >module.rpt || fail "the installed module does not design"
  cmp -s module.rpt "$src/tests/decks/example.rpt" || fail "the installed module's report differs"
fi

# Each page renders without a warning, and says what a user looks for.
render() { MANWIDTH=80 man --warnings -l "$1" 2>"$prefix/warnings" | col -b; }
for page in nimbo nimbo-design nimbo-gendeck; do
  file=share/man/man1/$page.1
  text=$(render "$file")
  [ -s "$prefix/warnings" ] && fail "$page(1) renders with warnings: $(cat "$prefix/warnings")"
  # Every warning troff has, not only those man asks for.
  groff -ww -z -man -Tutf8 "$file" 2>"$prefix/warnings"
  [ -s "$prefix/warnings" ] && fail "$page(1) gives troff warnings: $(cat "$prefix/warnings")"
  for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -q "^$heading" <<<"$text" || fail "$page(1) has no $heading section"
  done
done

nimbo_text=$(render share/man/man1/nimbo.1)
for word in USER CON ERR PRN LPT1 LINE /dev/lp0 /dev/ttyS0 "UNIT 17?" NSUB RETPER NNODES NFROM ELUP GS "--help" "--version" NO87 "nimbo-design --check"; do
  grep -qF -- "$word" <<<"$nimbo_text" || fail "nimbo(1) does not mention $word"
done

# Every option each program knows is described in its page, and the page
# describes no option the program does not know (the lists entry by entry
# are held to each other by the options tests).
options_of() { grep -o -- '--[a-z][a-z-]*' | sort -u; }
for p in nimbo-design nimbo-gendeck; do
  in_help=$(bin/$p --help | options_of)
  [ -n "$in_help" ] || fail "no option found in $p --help"
  # The tags of the option list, at the section's indent (their text is
  # indented further).
  in_page=$(render share/man/man1/$p.1 | sed -n '/^OPTIONS/,/^[A-Z]/p' | grep -E '^ {7}--' | options_of)
  [ "$in_help" = "$in_page" ] || fail "$p --help and $p(1) name other options: $(diff <(echo "$in_help") <(echo "$in_page"))"
done

# The pages send the reader to the documents where they are installed, and
# nimbo --help and nimbo(1) name every output of nimbo-design.
for page in nimbo nimbo-design; do
  places=$(render share/man/man1/$page.1 | tr -d '\n' | grep -o 'share/doc/nimbo[a-z/]*' | sort -u)
  [ -n "$places" ] || fail "$page(1) does not point at share/doc/nimbo"
  for place in $places; do
    [ -e "$place" ] || [ ! -d "$src/docs" ] || fail "$page(1) points at $place, which is not installed"
  done
  [ -f share/doc/nimbo/README.md ] || fail "$page(1) names a README.md that is not installed"
done
for text in "$(bin/nimbo --help)" "$(render share/man/man1/nimbo.1)"; do
  grep -q 'HTML' <<<"$text" || fail "nimbo --help or nimbo(1) leaves out the HTML of nimbo-design"
done
if [ -d "$src/docs" ]; then
  (cd "$src/docs" && find . -type f | sort) >"$prefix/docs.want"
  (cd share/doc/nimbo/docs 2>/dev/null && find . -type f | sort) >"$prefix/docs.got"
  cmp -s "$prefix/docs.want" "$prefix/docs.got" || fail "docs/ is not installed whole in share/doc/nimbo/docs"
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed and rendered: nimbo, nimbo-design, nimbo-gendeck, nimbo(1), nimbo-design(1), nimbo-gendeck(1)"
