# The two commands of the README: `make run` and `make test`. Each installs
# the Debian packages it needs first (tools/ensure-deps.sh). `make check`
# runs the native unit tests alone, for a change to the engine.

BUILD      = build
ASAN_BUILD = build-asan
TSAN_BUILD = build-tsan
FUZZ_BUILD = build-fuzz
WEB_BUILD  = build-web
WEB_PORT   ?= 8000
WINDOWS_BUILD = build-windows
# make fuzz: the play target for FUZZ_SECONDS, then the loader alone for
# FUZZ_LOAD_SECONDS, each with FUZZ_WORKERS processes side by side.
FUZZ_SECONDS      ?= 300
FUZZ_LOAD_SECONDS ?= 60
FUZZ_WORKERS      ?= 1
JOBS       ?= $(shell nproc)
# make test builds its trees and runs their tests side by side, up to LANES
# steps at once: on four cores or more every tree's build starts at once and
# each tree's tests as soon as what they run is built. The builds share about
# twice JOBS between them, each by its weight (share N: N tenths of JOBS), as
# the trees wait on each other's links and on tests that wait. The cross
# targets' steps under qemu-user, much of the run's processor time, yield the
# processor to everything else (the tests that play in real time among it)
# and take what is left over, each on all JOBS, so that whichever is last
# has the whole machine once the rest is done. On a machine of two or three
# cores the steps run one after another, each on all JOBS.
LANES      ?= $(shell j=$(JOBS); echo $$(( j >= 4 ? 16 : 1 )))
share       = $(shell j=$(JOBS) l=$(LANES); echo $$(( l == 1 ? j : (j * $(1) + 5) / 10 > 0 ? (j * $(1) + 5) / 10 : 1 )))
YIELD       = $(shell command -v nice >/dev/null && echo nice -n 19)
# The song corpora beside the repository (XM and MOD), which the tests of
# real songs play.
CORPUS_DIR     ?= $(abspath ../shared/corpus)
MOD_CORPUS_DIR ?= $(abspath ../shared/corpus-mod)

# make run needs only what the two programs are built from.
RUN_PACKAGES   = cmake ninja-build g++ pkg-config libsdl2-dev libsndfile1-dev libcli11-dev nlohmann-json3-dev libgtk-3-dev
BUILD_PACKAGES = $(RUN_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev
TEST_PACKAGES  = $(BUILD_PACKAGES) xvfb xauth xdotool imagemagick openbox x11-utils fonts-dejavu-core python3 \
                 $(PYTHON_PACKAGES)
# The Python package's test: pip install ./python into a virtual environment
# with the system's packages, no index (wheel: setuptools builds with it).
PYTHON_PACKAGES = python3-setuptools python3-venv python3-pytest python3-wheel python3-numpy
FUZZ_PACKAGES  = $(BUILD_PACKAGES) clang
# The browser build and its tests. A node that did not come from Debian
# brings its own npm: then neither package is asked for.
WEB_PACKAGES   = cmake ninja-build emscripten python3 \
                 $(if $(shell command -v node),,nodejs) $(if $(shell command -v npm),,npm)
# The Windows programs: cross compiler with the posix thread model only (the
# meta package also brings the win32 model, which takes priority and has no
# std::thread), python3 for the size report; Wine, a virtual display and a
# sound server to test them.
WINDOWS_PACKAGES = cmake ninja-build g++-mingw-w64-x86-64-posix libcli11-dev nlohmann-json3-dev python3
WINE_PACKAGES    = wine wine64 xvfb x11-utils xdotool pulseaudio pulseaudio-utils

# make test-cross: each Linux target of TARGETS cross-built into
# build-cross-TARGET with Debian's cross compiler, its unit tests run under
# qemu-user and the corpus rendered there against the native build's digests
# (tools/test-cross.sh), the targets and their steps side by side as in make
# test, with the same table at the end. GoogleTest is built from the sources libgtest-dev
# ships; the header-only libraries are the build machine's.
TARGETS ?= aarch64 armhf i686 s390x
cross_compiler = $(if $(filter armhf,$(1)),g++-arm-linux-gnueabihf,g++-$(1)-linux-gnu)
CROSS_PACKAGES = cmake ninja-build qemu-user libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev python3 \
                 $(foreach target,$(sort $(TARGETS) $(TEST_CROSS_TARGETS)),$(call cross_compiler,$(target)))
# make test's part of it: 64-bit ARM (the NEON path) and big-endian s390x.
TEST_CROSS_TARGETS = aarch64 s390x
CROSS_STEP_TARGETS = $(sort $(TARGETS) $(TEST_CROSS_TARGETS))

# The native plain path's digest of every corpus song, made once for all
# the cross targets to compare theirs with.
NATIVE_DIGESTS = $(BUILD)/native-digests.txt

# Each step of make test notes its wall and processor time here; the run
# ends with the table.
LANE_TIMES = $(abspath build-lane-times.txt)
LANE       = tools/lane-time.sh $(LANE_TIMES)

# The thread sanitizer build makes and runs only the tests that drive the
# refill thread hard (label "robust": the long-play and stress tests). Its
# runtime cannot map its shadow memory beside a fully randomised address
# space on some kernels: run it with randomisation off where that is allowed.
NO_ASLR := $(shell setarch $$(uname -m) -R true >/dev/null 2>&1 && echo setarch $$(uname -m) -R)

.PHONY: all build run test check test-cross test-web web run-web bench fuzz windows size clean deps-run deps-build deps-test deps-fuzz deps-web deps-windows deps-wine \
        test-parts tree-release tree-asan tree-tsan tree-windows tree-web part-release part-web part-asan part-tsan deps-cross \
        native-digests $(foreach step,part build unit corpus,$(addprefix cross-$(step)-,$(CROSS_STEP_TARGETS)))

all: build

deps-run:
	@tools/ensure-deps.sh $(RUN_PACKAGES)
deps-build:
	@tools/ensure-deps.sh $(BUILD_PACKAGES)
deps-test:
	@tools/ensure-deps.sh $(TEST_PACKAGES)
deps-fuzz:
	@tools/ensure-deps.sh $(FUZZ_PACKAGES)
deps-web:
	@tools/ensure-deps.sh $(WEB_PACKAGES)
	@tools/ensure-deps.sh --no-install-recommends chromium
deps-windows:
	@tools/ensure-deps.sh --no-recommends $(WINDOWS_PACKAGES)
deps-wine:
	@tools/ensure-deps.sh --no-recommends $(WINE_PACKAGES)

# The build trees are the presets of CMakePresets.json (release, asan, tsan,
# fuzz, windows); these targets only run them.
build: deps-build
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# Only the window program and xmloop-cli: no tests, benchmarks or tools.
run: deps-run
	@cmake --preset release -DXMLOOP_TESTS=OFF >/dev/null
	@cmake --build --preset release -j $(JOBS) --target xmloop-app xmloop-cli
	@tools/run.sh $(BUILD)

# The engine in WebAssembly, the npm package xmloop (build-web/package and
# its tarball) and the player page on it, served on localhost by run-web.
web: deps-web
	@web/build.sh $(WEB_BUILD) $(JOBS)

run-web: web
	@python3 web/serve.py --port $(WEB_PORT) $(WEB_BUILD)

# The npm package in Node and the page in headless Chromium, against the
# native renderer of $(BUILD).
# Where the packages cannot be installed (not root) it says so and skips.
test-web: build
	@tools/ensure-deps.sh $(WEB_PACKAGES) && tools/ensure-deps.sh --no-install-recommends chromium || true
	web/test/run.sh $(WEB_BUILD) $(BUILD) $(JOBS)

deps-cross:
	@tools/ensure-deps.sh --no-install-recommends $(CROSS_PACKAGES)

test-cross: build deps-cross
	@rm -f $(LANE_TIMES)
	@$(MAKE) --no-print-directory -j $(LANES) -O $(addprefix cross-part-,$(TARGETS)); status=$$?; \
	  tools/lane-time.sh --report $(LANE_TIMES); exit $$status

# xmloop.exe and xmloop-cli.exe, cross-built for 64-bit Windows.
windows: deps-windows
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)
	@tools/windows-sizes.py $(WINDOWS_BUILD)/app/windows/xmloop.exe $(WINDOWS_BUILD)/cli/xmloop-cli.exe

# The section sizes of the Windows programs and what they are made of, again.
size:
	@tools/windows-sizes.py $(WINDOWS_BUILD)/app/windows/xmloop.exe $(WINDOWS_BUILD)/cli/xmloop-cli.exe

# Every test, in parts that run side by side: the Release tree's tests (the
# Wine test among them, on the cross build), the web tests (on the Release
# tree's renderer), the sanitizer build's, the thread sanitizer's and the cross
# builds' under qemu-user (aarch64, s390x). It ends with the table of where
# the time went; the last lines say whether the song corpus was there: under
# CI its absence fails the run.
test: deps-test deps-wine deps-windows deps-cross
	@rm -f $(LANE_TIMES)
	@$(LANE) "make test, all its parts" $(MAKE) --no-print-directory -j $(LANES) -O test-parts; status=$$?; \
	  tools/lane-time.sh --report $(LANE_TIMES); \
	  for corpus in "$(CORPUS_DIR)" "$(MOD_CORPUS_DIR)"; do \
	    [ -d "$$corpus" ] && continue; \
	    echo "xmloop: no song corpus at $$corpus: the tests of its real songs were skipped"; \
	    if [ "$$CI" = true ]; then echo "xmloop: under CI the corpus must be there"; status=1; fi; \
	  done; exit $$status

# The longest chains first: the sanitizer build and the Release tree with the
# tests that wait on it (the install test, Wine, the browser).
test-parts: part-asan part-release part-web part-tsan $(addprefix cross-part-,$(TEST_CROSS_TARGETS))

tree-release:
	@$(LANE) "release: build" cmake --preset release >/dev/null
	@$(LANE) "release: build" cmake --build --preset release -j $(call share,4)
tree-asan:
	@$(LANE) "asan: build" cmake --preset asan >/dev/null
	@$(LANE) "asan: build" cmake --build --preset asan -j $(call share,6)
tree-tsan:
	@$(LANE) "tsan: build" cmake --preset tsan >/dev/null
	@$(LANE) "tsan: build" cmake --build --preset tsan -j $(call share,1)
tree-windows:
	@$(LANE) "windows: build" cmake --preset windows >/dev/null
	@$(LANE) "windows: build" cmake --build --preset windows -j $(call share,2)
	@tools/windows-sizes.py $(WINDOWS_BUILD)/app/windows/xmloop.exe $(WINDOWS_BUILD)/cli/xmloop-cli.exe
tree-web:
	@tools/ensure-deps.sh $(WEB_PACKAGES) && tools/ensure-deps.sh --no-install-recommends chromium || true
	@if command -v emcc >/dev/null; then $(LANE) "web: build" web/build.sh $(WEB_BUILD) $(call share,1); fi

part-release: tree-release tree-windows
	@$(LANE) "release: tests" ctest --preset release -j $(call share,6)
part-web: tree-release tree-web
	@$(LANE) "web: tests" web/test/run.sh $(WEB_BUILD) $(BUILD) $(call share,2)
part-asan: tree-asan
	@$(LANE) "asan: tests" ctest --preset asan -j $(call share,6)
part-tsan: tree-tsan
	@$(LANE) "tsan: tests" $(NO_ASLR) ctest --preset tsan -j $(call share,2)

# Each cross target in three steps: its build, which waits for nothing; its
# unit tests under qemu-user; and the corpus rendered there, which waits for
# the native digests too (tools/test-cross.sh).
native-digests: tree-release
	@$(LANE) "native digests" tools/test-cross.sh --native-digests $(BUILD) $(NATIVE_DIGESTS) $(JOBS)
$(addprefix cross-build-,$(CROSS_STEP_TARGETS)): cross-build-%:
	@$(LANE) "cross $*: build" tools/test-cross.sh --build $* $(call share,3)
$(addprefix cross-unit-,$(CROSS_STEP_TARGETS)): cross-unit-%: cross-build-%
	@$(LANE) "cross $*: unit tests" $(YIELD) tools/test-cross.sh --unit $* $(JOBS)
$(addprefix cross-corpus-,$(CROSS_STEP_TARGETS)): cross-corpus-%: cross-build-% native-digests
	@$(LANE) "cross $*: corpus" $(YIELD) tools/test-cross.sh --corpus $* $(NATIVE_DIGESTS) $(JOBS)
$(addprefix cross-part-,$(CROSS_STEP_TARGETS)): cross-part-%: cross-unit-% cross-corpus-%

# The native unit tests of the Release tree (label unit, and the layout
# check): seconds after a change to the engine.
check: deps-build
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@ctest --preset check -j $(JOBS)

bench: build
	$(BUILD)/bench/xmloop-bench
	$(BUILD)/bench/quality/xmloop-quality

fuzz: deps-fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	tools/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) play $(FUZZ_WORKERS)
	tools/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_LOAD_SECONDS) load $(FUZZ_WORKERS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD) $(WINDOWS_BUILD) build-cross-* $(LANE_TIMES)
