# Two commands do all set-up: `make run` and `make test`.
BUILD  ?= build
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

# The build tool of CMake runs under this make: no "Entering directory" noise.
MAKEFLAGS += --no-print-directory

.PHONY: configure build run test install python bench bench-micro clean

# A new build folder is configured without the tests, so the programs need
# nothing but a compiler and CMake; `make test` turns the tests on.
configure:
	@[ -f $(BUILD)/CMakeCache.txt ] || \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null

# The three programs: nimbo, nimbo-design, nimbo-gendeck.
build: configure
	cmake --build $(BUILD) -j $(JOBS) --target nimbo nimbo-design nimbo-gendeck

# Starts the program on the bundled example deck; the report name comes from
# the command line, so Enter at both name prompts gives examples/example.rpt.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target nimbo
	$(BUILD)/nimbo examples/example.dat examples/example.rpt

# Installs what the tests need (or names the command that does), then builds
# and runs every test; a test that cannot run fails the run, naming what is
# missing.
test:
	tests/setup/need.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	tests/setup/ctest.sh $(BUILD) $(JOBS)

# The Python module nimbo in BUILD/python (import with PYTHONPATH=BUILD/python),
# where Python's headers and pybind11 are found (python3-dev, python3-pybind11).
python: configure
	@grep -q '^NIMBO_PYTHON_BUILT:INTERNAL=ON' $(BUILD)/CMakeCache.txt || \
	  { echo "make python: needs Python 3's headers and pybind11 (Debian's python3-dev python3-pybind11)" >&2; exit 1; }
	cmake --build $(BUILD) -j $(JOBS) --target nimbo_python

# The programs in PREFIX/bin, their manual pages in PREFIX/share/man/man1,
# and, where it is built, the Python module where PREFIX's Python finds it.
install: build
	@if grep -q '^NIMBO_PYTHON_BUILT:INTERNAL=ON' $(BUILD)/CMakeCache.txt; then \
	  cmake --build $(BUILD) -j $(JOBS) --target nimbo_python; fi
	cmake --install $(BUILD) --prefix "$(PREFIX)"

# The plan of the example deck as a picture, in the build folder
# (rsvg-convert comes with Debian's librsvg2-bin).
.PHONY: plan
plan: build
	$(BUILD)/nimbo-design --svg $(BUILD)/example-plan.svg examples/example.dat >/dev/null
	rsvg-convert $(BUILD)/example-plan.svg -o $(BUILD)/example-plan.png
	@echo "plan: $(BUILD)/example-plan.png"

# Release build in build-release, generated decks of 1,000 to 1,000,000
# pipes, the whole program timed next to cat, and nimbo as `make build`
# gives it (built in build-bench-user) and as built there beside two
# formatted-I/O peers when gfortran is there (bench/run.sh); bench-micro
# adds the Google Benchmark micro-benchmarks.
bench:
	bench/run.sh

bench-micro:
	bench/run.sh --micro

# Every output of nimbo-design against another build's, byte for byte, on the
# bundled and generated decks: make compare-outputs OLD=/path/to/old/build
.PHONY: compare-outputs
compare-outputs: build
	@test -n "$(OLD)" || { echo "give OLD=the build folder to compare with" >&2; exit 2; }
	tools/compare_outputs.sh $(OLD) $(BUILD)

# The three programs for 64-bit Windows, cross-built with MinGW-w64 in
# build-windows and packed with the docs and the example deck as
# dist/nimbo-VERSION-windows-x86_64.zip; `make windows-test` runs them under
# Wine against the goldens (tests/windows/run.sh).
WINBUILD ?= build-windows
DIST     ?= dist
.PHONY: windows windows-test
windows:
	@[ -f $(WINBUILD)/CMakeCache.txt ] || \
	  cmake -S . -B $(WINBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
	cmake --build $(WINBUILD) -j $(JOBS) --target nimbo nimbo-design nimbo-gendeck
	tools/pack_windows.sh $(WINBUILD) $(DIST)

# Against the Linux build in $(BUILD), built first.
windows-test: windows build
	tests/windows/run.sh $(WINBUILD) $(BUILD)

clean:
	rm -rf $(BUILD)
