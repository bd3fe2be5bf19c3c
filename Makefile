# Convenience wrapper around the two CMake builds.
#   make            host tools, simulator and tests (build/host), and zorpa.tns (build/handheld)
#   make test       build everything and run the tests, also under AddressSanitizer and
#                   UndefinedBehaviorSanitizer (build/asan)
#   make run        install what is missing, build, and open the simulated handheld
#   make bench      build everything and print the figures of zorpa.tns under the
#                   ARM engine on both models (docs/benchmarks.md)
JOBS ?= $(shell nproc)
HOST := build/host
HANDHELD := build/handheld
ASAN := build/asan
CMAKE_FLAGS ?=

.PHONY: all host handheld asan test run bench deps clean

all: host handheld

# The host and sanitizer trees take zorpa.tns from build/handheld, built first.
HANDHELD_TREE := -DZORPA_HANDHELD_DIR=$(CURDIR)/$(HANDHELD)

host: handheld
	cmake -S . -B $(HOST) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(HANDHELD_TREE) $(CMAKE_FLAGS)
	cmake --build $(HOST) -j $(JOBS)

handheld:
	cmake -S . -B $(HANDHELD) -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=MinSizeRel $(CMAKE_FLAGS)
	cmake --build $(HANDHELD) -j $(JOBS)

asan: handheld
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DZORPA_SANITIZE=ON $(HANDHELD_TREE) $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)

deps:
	scripts/install-deps

run: deps
	$(MAKE) all
	scripts/run-sim

test: all asan
	ctest --test-dir $(HOST) --output-on-failure -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

bench: all
	$(HOST)/bench/zorpa-bench $(HANDHELD)/zorpa.tns $(HANDHELD)/backloop.tns

clean:
	rm -rf build
