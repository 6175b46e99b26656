# Two commands do all set-up: `make run` and `make test`.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: build run test clean

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Starts the program on the bundled example deck; the report name comes from
# the command line, so Enter at both name prompts gives examples/example.rpt.
run: build
	$(BUILD)/nimbo examples/example.dat examples/example.rpt

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
