# Front door to the CMake build.
#   make          build into build/
#   make test     build plain and sanitizer trees, run every test on both
#   make demo     build and run the demo application
#   make install PREFIX=/opt/velkor
#   make bench    run the benchmarks against the Unix tools

MAKEFLAGS += --no-print-directory
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
CMAKE ?= cmake
CTEST ?= ctest

.PHONY: all build build-asan test test-plain test-asan demo install bench deps clean

all: build

deps:
	@scripts/deps

build/CMakeCache.txt:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps build/CMakeCache.txt
	$(CMAKE) --build build -j $(JOBS)

build-asan/CMakeCache.txt:
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=ON

build-asan: deps build-asan/CMakeCache.txt
	$(CMAKE) --build build-asan -j $(JOBS)

test-plain: build
	cd build && $(CTEST) --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(CTEST) --output-on-failure -j $(JOBS)

test: test-plain test-asan

demo: build
	@demo/run build

install: build
	$(CMAKE) --install build --prefix $(PREFIX)

bench: build
	@bench/run build

clean:
	rm -rf build build-asan
