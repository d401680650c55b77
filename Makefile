# Front door to the CMake build.
#   make          build into build/
#   make test     build plain and sanitizer trees, run every test on both,
#                 and each fuzz target once over its seed corpus; each
#                 tree's run ends with the test cases it skipped and why
#   make demo     build and run the demo application
#   make install PREFIX=/opt/velkor
#   make bench    run the benchmarks against the Unix tools
#   make fuzz     build the fuzz tree (clang) and run each fuzz target for
#                 FUZZ_SECONDS seconds (default 60)

MAKEFLAGS += --no-print-directory
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
CMAKE ?= cmake
CTEST ?= ctest
FUZZ_CC ?= clang
FUZZ_CXX ?= clang++
FUZZ_SECONDS ?= 60

.PHONY: all build build-asan build-fuzz test test-plain test-asan test-fuzz fuzz demo install bench deps \
  deps-build deps-test deps-fuzz clean

all: build

# What each target needs, checked (and installed as root) by scripts/deps:
# the build's tools for build, demo, install and bench; the test tools and
# the fuzz tree's for test; clang and libFuzzer for fuzz.
deps:
	@scripts/deps test

deps-build deps-test deps-fuzz: deps-%:
	@scripts/deps $*

build/CMakeCache.txt:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps-build build/CMakeCache.txt
	$(CMAKE) --build build -j $(JOBS)

build-asan/CMakeCache.txt:
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=ON

build-asan: deps-test build-asan/CMakeCache.txt
	$(CMAKE) -S . -B build-asan -DVELKOR_TESTS=ON >/dev/null
	$(CMAKE) --build build-asan -j $(JOBS)

# The fuzz targets and the library under them, built with clang and
# libFuzzer; see tests/fuzz/.
build-fuzz/CMakeCache.txt:
	$(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_FUZZ=ON \
	  -DCMAKE_C_COMPILER=$(FUZZ_CC) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX)

build-fuzz: deps-fuzz build-fuzz/CMakeCache.txt
	$(CMAKE) --build build-fuzz -j $(JOBS)

# The test trees are configured with the test suite required, so that a
# tree first built without GoogleTest or bats gets its tests once they are
# there.  Each tree's run ends with the test cases it skipped and why
# (ctest counts a skipped bats case as passed).
test-plain: deps-test build
	$(CMAKE) -S . -B build -DVELKOR_TESTS=ON >/dev/null
	$(CMAKE) --build build -j $(JOBS)
	cd build && { $(CTEST) --output-on-failure -j $(JOBS); rc=$$?; $(CURDIR)/tests/skipped .; exit $$rc; }

test-asan: build-asan
	cd build-asan && { ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(CTEST) --output-on-failure -j $(JOBS); rc=$$?; $(CURDIR)/tests/skipped .; exit $$rc; }

# Each fuzz target once over its seed corpus: inputs that once crashed a
# parser stay in the corpus, so they are tried on every run.
test-fuzz: build-fuzz
	cd build-fuzz && { $(CTEST) --output-on-failure -j $(JOBS); rc=$$?; $(CURDIR)/tests/skipped .; exit $$rc; }

test: test-plain test-asan test-fuzz

fuzz: build-fuzz
	@tests/fuzz/run build-fuzz $(FUZZ_SECONDS)

# The build's output goes to a log that is shown only when the build fails.
demo:
	@mkdir -p build; \
	if $(MAKE) build > build/demo-build.log 2>&1; then \
	  demo/run build; \
	else \
	  cat build/demo-build.log; \
	  echo "make demo: the build failed (its log is in build/demo-build.log)" >&2; \
	  exit 1; \
	fi

install: build
	$(CMAKE) --install build --prefix $(PREFIX)

bench: build
	@bench/run build
	@bench/sessions build

clean:
	rm -rf build build-asan build-fuzz
