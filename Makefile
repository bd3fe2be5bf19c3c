# Convenience wrapper around the two CMake builds.
#   make            host tools, simulator and tests (build/host), and zorpa.tns (build/handheld)
#   make test       install what is missing, build everything and run the tests, also
#                   under AddressSanitizer and UndefinedBehaviorSanitizer (build/asan)
#   make run        install what is missing, build, and open the simulated handheld
#   make deps       install what is missing (scripts/install-deps): Debian packages, and
#                   Unicorn 2.1 in .deps/unicorn, which `make clean` keeps
#   make bench      build everything and print the figures of zorpa.tns under the
#                   ARM engine on both models (docs/benchmarks.md)
JOBS ?= $(shell nproc)
HOST := build/host
HANDHELD := build/handheld
ASAN := build/asan
CMAKE_FLAGS ?=

.PHONY: all host handheld asan test run bench deps clean

all: host handheld

# A build on the system's slow Unicorn says so again at its end, where it
# is seen (the configure step's warning scrolls away).
SLOW_UNICORN_WARNING = if grep -q '^ZORPA_UNICORN_FAST:INTERNAL=OFF' $(1)/CMakeCache.txt; then \
	  echo "*** $(1): the ARM engine uses the system's slow Unicorn 2.0.1;" \
	    "run scripts/install-deps (or make deps) to fetch Unicorn 2.1, then build again." >&2; \
	fi

# The host and sanitizer trees take zorpa.tns from build/handheld, built first.
HANDHELD_TREE := -DZORPA_HANDHELD_DIR=$(CURDIR)/$(HANDHELD)

host: handheld
	cmake -S . -B $(HOST) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(HANDHELD_TREE) $(CMAKE_FLAGS)
	cmake --build $(HOST) -j $(JOBS)
	@$(call SLOW_UNICORN_WARNING,$(HOST))

handheld:
	cmake -S . -B $(HANDHELD) -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=MinSizeRel $(CMAKE_FLAGS)
	cmake --build $(HANDHELD) -j $(JOBS)

asan: handheld
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DZORPA_SANITIZE=ON $(HANDHELD_TREE) $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	@$(call SLOW_UNICORN_WARNING,$(ASAN))

deps:
	scripts/install-deps

run: deps
	$(MAKE) all
	scripts/run-sim

test: deps
	$(MAKE) all asan
	ctest --test-dir $(HOST) --output-on-failure -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

bench: all
	$(HOST)/bench/zorpa-bench $(HANDHELD)/zorpa.tns $(HANDHELD)/backloop.tns

# The fetched dependencies in .deps/ stay.
clean:
	rm -rf build
