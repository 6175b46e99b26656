# Two commands do all set-up: `make run` and `make test`.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: build run test bench bench-micro clean

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Starts the program on the bundled example deck; the report name comes from
# the command line, so Enter at both name prompts gives examples/example.rpt.
run: build
	$(BUILD)/nimbo examples/example.dat examples/example.rpt

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The plan of the example deck as a picture, in the build folder
# (rsvg-convert comes with Debian's librsvg2-bin).
.PHONY: plan
plan: build
	$(BUILD)/nimbo-design --svg $(BUILD)/example-plan.svg examples/example.dat >/dev/null
	rsvg-convert $(BUILD)/example-plan.svg -o $(BUILD)/example-plan.png
	@echo "plan: $(BUILD)/example-plan.png"

# Release build in build-release, generated decks of 1,000 to 1,000,000
# pipes, the whole program timed next to cat (bench/run.sh); bench-micro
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

clean:
	rm -rf $(BUILD)
