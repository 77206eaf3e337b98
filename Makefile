# Thin wrapper over CMake. Each target installs what it needs first.
BUILD ?= build
WERROR ?= ON
CMAKE_FLAGS ?=

.PHONY: deps configure build run test bench clean

deps:
	scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DSORVELIN_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD)

run: build
	$(BUILD)/src/pictwin

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j2

bench:
	@if [ -x bench/run.sh ]; then bench/run.sh; else echo "no benchmarks yet"; fi

clean:
	rm -rf $(BUILD)
