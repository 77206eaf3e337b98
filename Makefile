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

# Builds the benchmarks (Release) into build-bench; bench/README.md says how to run each one.
bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVELIN_BUILD_BENCH=ON \
	  -DSORVELIN_BUILD_GUI=OFF -DSORVELIN_WERROR=OFF $(CMAKE_FLAGS)
	cmake --build build-bench
	@echo "Benchmarks built in build-bench/bench; see bench/README.md"

clean:
	rm -rf $(BUILD)
