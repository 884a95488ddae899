# The two commands a newcomer needs:
#   make test   installs what is missing, builds everything and runs all tests
#   make run    builds and starts kestrix on a replayed demo recording
# Helpers: make sanitize (ASan+UBSan), make tsan (ThreadSanitizer), make bench.
# Packages: make deb (kestrix and marlowen .deb in build/packages), make
# package-test (installs them in clean Debian 12 and 13 chroots; needs root
# and the network).

MAKEFLAGS += --no-print-directory
# Compiler cache hits across checkouts in different folders.
export CCACHE_BASEDIR := $(CURDIR)
JOBS ?= $(shell nproc)
BUILD ?= build
FUZZ_SECONDS ?= 15
CMAKE_FLAGS ?=
# WERROR=ON turns g++ warnings into errors (CI does).
WERROR ?= OFF

.PHONY: all deps configure build test run run-ais sanitize fuzz tsan bench deb package-test clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKX_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kestrix rtlsdr_replay acars-gen
	@bash scripts/run-demo.sh kestrix

run-ais: configure
	@cmake --build $(BUILD) -j $(JOBS) --target marlowen rtlsdr_replay ais-gen
	@bash scripts/run-demo.sh marlowen

sanitize: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=address -DKX_WERROR=$(WERROR) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)
	@if command -v clang++ >/dev/null; then $(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_SECONDS); \
	  else echo "clang++ not found: fuzz targets ran on their seed corpora only"; fi

# libFuzzer targets built with clang, each run for FUZZ_SECONDS on a copy of its seed corpus.
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DKX_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target kx_fuzzers
	@bash scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=thread -DKX_WERROR=$(WERROR) >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target kx_thread_tests
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) -L threads $(CTEST_FLAGS)

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && "$$b"; done

# dpkg-shlibdeps and file for cpack, lintian for the check.
deb: configure
	@bash scripts/install-package-deps.sh
	@cmake --build $(BUILD) -j $(JOBS) --target kestrix marlowen kx_package_files
	@rm -f $(BUILD)/packages/*.deb
	@cd $(BUILD) && cpack -G DEB >/dev/null
	@ls $(BUILD)/packages/*.deb
	@lintian --fail-on error $(BUILD)/packages/*.deb

package-test:
	@bash tools/package-test

clean:
	rm -rf build build-asan build-tsan build-fuzz
