# Thin wrapper over CMake. Each target installs what it needs first.
BUILD ?= build
WERROR ?= ON
CMAKE_FLAGS ?=

.PHONY: deps configure build run test bench bench-configure bench-programs fuzz package package-test clean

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

# The benchmark: pictwin-scan against the decoder floor on the corpus in build-bench/corpus (made
# once, then reused), results in bench/results.md.
# BENCH_ARGS go to the runner, e.g. BENCH_ARGS="--throughput 500 --sets throughput,visual".
BENCH_ARGS ?=

bench-configure:
	scripts/install-deps.sh --bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVELIN_BUILD_BENCH=ON \
	  -DSORVELIN_BUILD_GUI=OFF -DSORVELIN_WERROR=OFF $(CMAKE_FLAGS)

bench: bench-configure
	cmake --build build-bench --target pictwin-scan sorvelin-imaging-helper
	/usr/bin/python3 bench/peers/run_bench.py $(BENCH_ARGS)

# Every Google Benchmark program (Release) in build-bench/bench; bench/README.md says how to run each.
bench-programs: bench-configure
	cmake --build build-bench
	@echo "Benchmarks built in build-bench/bench; see bench/README.md"

# libFuzzer targets (clang, address and undefined-behaviour sanitizers) over every decoder family,
# the signature cache files, the project file, the list file and the Lightroom catalog; not part
# of `make test`. Each runs FUZZ_SECONDS at the lowest priority, all at once; findings are kept in
# build-fuzz/artifacts. FUZZ_TARGETS picks some, e.g. FUZZ_TARGETS="fuzz_cache fuzz_project".
FUZZ_SECONDS ?= 600
FUZZ_TARGETS ?=

fuzz:
	scripts/install-deps.sh --fuzz
	cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  $(CMAKE_FLAGS)
	cmake --build build-fuzz
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The Debian package: a Release build in build-package (Debian's hardening flags, at a lower
# priority), then sorvelin_<version>_<arch>.deb in the project folder, checked by lintian.
PACKAGE_BUILD ?= build-package

package:
	scripts/install-deps.sh --package
	scripts/make-package.sh $(PACKAGE_BUILD) $(CMAKE_FLAGS)

# The package as people get it: installed into this system with apt-get (as root on Debian),
# its programs run from /usr/bin, its launcher entry, AppStream file and manual page checked,
# then purged, leaving none of its files. Not part of `make test`.
package-test: package
	scripts/package-test.sh $(PACKAGE_BUILD)

clean:
	rm -rf $(BUILD)
