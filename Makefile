# The two commands of the README: `make run` and `make test`. Each installs
# the Debian packages it needs first (tools/ensure-deps.sh).

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
# make fuzz: the play target for FUZZ_SECONDS, then the loader alone for
# FUZZ_LOAD_SECONDS, each with FUZZ_WORKERS processes side by side.
FUZZ_SECONDS      ?= 300
FUZZ_LOAD_SECONDS ?= 60
FUZZ_WORKERS      ?= 1
JOBS       ?= $(shell nproc)

# make run needs only what the two programs are built from.
RUN_PACKAGES   = cmake ninja-build g++ pkg-config libsdl2-dev libsndfile1-dev libcli11-dev libgtk-3-dev
BUILD_PACKAGES = $(RUN_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev
TEST_PACKAGES  = $(BUILD_PACKAGES) xvfb xauth xdotool imagemagick openbox x11-utils fonts-dejavu-core python3
FUZZ_PACKAGES  = $(BUILD_PACKAGES) clang

# The thread sanitizer build makes and runs only the tests that drive the
# refill thread hard (label "robust": the long-play and stress tests). Its
# runtime cannot map its shadow memory beside a fully randomised address
# space on some kernels: run it with randomisation off where that is allowed.
NO_ASLR := $(shell setarch $$(uname -m) -R true >/dev/null 2>&1 && echo setarch $$(uname -m) -R)

.PHONY: all build run test bench fuzz clean deps-run deps-build deps-test deps-fuzz

all: build

deps-run:
	@tools/ensure-deps.sh $(RUN_PACKAGES)
deps-build:
	@tools/ensure-deps.sh $(BUILD_PACKAGES)
deps-test:
	@tools/ensure-deps.sh $(TEST_PACKAGES)
deps-fuzz:
	@tools/ensure-deps.sh $(FUZZ_PACKAGES)

build: deps-build
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DXMLOOP_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Only the window program and xmloop-cli: no tests, benchmarks or tools.
run: deps-run
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DXMLOOP_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target xmloop-app xmloop-cli
	@tools/run.sh $(BUILD)

test: deps-test
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DXMLOOP_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXMLOOP_SANITIZE=ON -DXMLOOP_TESTS=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  XMLOOP_SANITIZER_BUILD=1 ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXMLOOP_TSAN=ON -DXMLOOP_TESTS=ON >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_player_robust
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 XMLOOP_SANITIZER_BUILD=1 \
	  $(NO_ASLR) ctest --output-on-failure -j $(JOBS) -L robust

bench: build
	$(BUILD)/bench/xmloop-bench

fuzz: deps-fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXMLOOP_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	tools/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) play $(FUZZ_WORKERS)
	tools/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_LOAD_SECONDS) load $(FUZZ_WORKERS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
