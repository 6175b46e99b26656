#!/usr/bin/env bash
# Makes sure everything the tests use is on this machine. What is missing is
# installed with apt-get when we are root (as on CI); otherwise we stop at
# once and name the one command that installs it.
#
# One line per need: what is probed (a command, or an absolute path of a
# file), the Debian package that brings it, and what uses it. A new tool of
# a test is one more line here.
#
# NIMBO_SETUP_MISSING="cmd ..." treats those probes as missing (to try the
# install and the refusal paths without uninstalling anything), and
# NIMBO_SETUP_NEEDS replaces the table (for the test of this script).
set -euo pipefail

needs='
g++                        g++            the build
cmake                      cmake          the build
make                       make           the build
/usr/include/gtest/gtest.h libgtest-dev   every unit test (GoogleTest)
rsvg-convert               librsvg2-bin   the SVG plan rendered to PNG (design.Plan tests)
chromium                   chromium       the HTML report loaded, shot and printed (design.Browser tests)
pdftoppm                   poppler-utils  the printed HTML report read back (design.Browser tests)
valgrind                   valgrind       the instruction counts of bounds.work
man                        man-db         the manual pages rendered by install.programs-and-pages
x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix the Windows programs cross-built (make windows, windows.wine)
/usr/lib/wine/wine64       wine64         the Windows programs run under Wine (windows.wine)
unzip                      unzip          the Windows package read back (windows.wine)
col                        bsdextrautils  the manual pages as text in the Windows package (make windows)
/usr/bin/python3-config    python3-dev    the Python module built (make python, python.pytest)
/usr/include/pybind11/pybind11.h python3-pybind11 the Python module built (make python, python.pytest)
/usr/lib/python3/dist-packages/pytest/__init__.py python3-pytest the tests of the Python module (python.pytest)
/usr/lib/python3/dist-packages/pandas/__init__.py python3-pandas the data frames of the Python module (python.pytest)
/usr/lib/python3/dist-packages/matplotlib/__init__.py python3-matplotlib the profile plot of the Python module (python.pytest)
'

missing_probe() {
  case " ${NIMBO_SETUP_MISSING:-} " in *" $1 "*) return 0 ;; esac
  if [[ $1 == /* ]]; then [ ! -e "$1" ]; else ! command -v "$1" >/dev/null 2>&1; fi
}

packages=()
while read -r probe package use; do
  [ -n "$probe" ] || continue
  if missing_probe "$probe"; then
    echo "missing: $probe (Debian package $package), for $use"
    packages+=("$package")
  fi
done <<<"${NIMBO_SETUP_NEEDS:-$needs}"
[ ${#packages[@]} -eq 0 ] && exit 0

command="apt-get install -y --no-install-recommends ${packages[*]}"
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "Run this once, then make test again:"
  echo "  sudo $command"
  exit 1
fi
echo "installing: ${packages[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update || echo "apt-get update failed; trying the install with the lists at hand"
$command
