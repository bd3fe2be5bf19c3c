# Convenience wrapper around the two CMake builds.
#   make            host tools, simulator and tests (build/host), and zorpa.tns (build/handheld)
#   make test       install what is missing, build everything and run the tests, also
#                   under AddressSanitizer and UndefinedBehaviorSanitizer (build/asan),
#                   and the web page's tests in headless chromium (scripts/test-web);
#                   prints a summary (TEST_LOG=full: everything)
#   make run        install what is missing, build, and open the simulated handheld
#                   (options for it in ARGS: make run ARGS="--model grey --freeze-at 102")
#   make deps       install what is missing (scripts/install-deps): Debian packages, and
#                   Unicorn 2.1 in .deps/unicorn, which `make clean` keeps
#   make bench      build everything and print the figures of zorpa.tns under the
#                   ARM engine on both models, the window's key-to-frame times, and
#                   the window's files panel on large and deep stores, the search
#                   under each kind of silent error, 10 searches a row, and the web
#                   page's sizes and times in chromium (make web-bench; docs/benchmarks.md)
#   make bench-errors  the same search figures, 100 searches a row (not run by CI)
#   make web        build the simulated handheld's web page with emscripten
#                   (build/web: index.html and page/, and zorpa-rehearsal.html, one
#                   file that runs from file://; docs/simulator.md)
#   make dist       build zorpa.tns, the web page and the release archive for handheld owners,
#                   build/dist/zorpa-VERSION.zip (scripts/dist, checked by
#                   scripts/check-dist)
JOBS ?= $(shell nproc)
# The CMake builds' makes need not say which folder they enter.
MAKEFLAGS += --no-print-directory
HOST := build/host
HANDHELD := build/handheld
ASAN := build/asan
WEB := build/web
CMAKE_FLAGS ?=

.PHONY: all host handheld asan web web-bench test run bench bench-errors dist deps clean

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

# The toolchain is named only when the tree is first configured: CMake keeps
# it, and warns of a toolchain file given again as of a variable not used.
handheld:
	cmake -S . -B $(HANDHELD) $(if $(wildcard $(HANDHELD)/CMakeCache.txt),,-DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake) -DCMAKE_BUILD_TYPE=MinSizeRel $(CMAKE_FLAGS)
	cmake --build $(HANDHELD) -j $(JOBS)

asan: handheld
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DZORPA_SANITIZE=ON $(HANDHELD_TREE) $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	@$(call SLOW_UNICORN_WARNING,$(ASAN))

# Debian's emscripten runs its JavaScript tools on the system's node, which
# finds Debian's node packages (acorn) only through NODE_PATH.
web:
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB) -j $(JOBS)

deps:
	scripts/install-deps

run: deps
	$(MAKE) all
	scripts/run-sim $(ARGS)

# Short by default: the build's output goes to build/make-test.log (all of
# it printed when the build fails) and each tree's tests print ctest's
# summary (scripts/run-tests); TEST_LOG=full prints everything as it comes.
TEST_LOG ?= short
export TEST_LOG
test: deps
ifeq ($(TEST_LOG),full)
	$(MAKE) all asan web
else
	@mkdir -p build
	@echo "== building build/handheld, build/host, build/asan and build/web (the whole log: build/make-test.log)"
	@$(MAKE) all asan web >build/make-test.log 2>&1 || { cat build/make-test.log; exit 1; }
	@grep '^\*\*\*' build/make-test.log >&2 || true
endif
	@scripts/run-tests $(HOST) $(JOBS)
	@scripts/run-tests $(ASAN) $(JOBS)
	@echo "== the web page in headless chromium (scripts/test-web)"
	@scripts/test-web $(WEB) $(HOST)/sim/zorpa-sim

bench: all web-bench
	$(HOST)/bench/zorpa-bench $(HANDHELD)/zorpa.tns $(HANDHELD)/backloop.tns $(HANDHELD)/checkloop.tns
	$(HOST)/bench/zorpa-window-bench $(HANDHELD)/zorpa.tns
	$(HOST)/bench/zorpa-store-bench
	$(HOST)/bench/zorpa-errors-bench $(HANDHELD)/zorpa.tns 10

# The search under each kind of silent error, 100 searches a row (about ten
# minutes on two cores: not part of `make bench`, which runs 10).
bench-errors: all
	$(HOST)/bench/zorpa-errors-bench $(HANDHELD)/zorpa.tns 100

# The web page's figures in chromium (bench/web_bench.js).
web-bench: web
	node bench/web_bench.js $(WEB)

dist: handheld web
	scripts/dist
	scripts/check-dist

# The fetched dependencies in .deps/ stay.
clean:
	rm -rf build
