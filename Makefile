# make run       - install what building needs, build the program, start it
# make test      - install what the tests need, build, run every test suite
# make bench     - the same, then the benchmark (see BENCHMARKS.md)
# make install   - install the program and its man pages under PREFIX
#                  (default /usr/local; DESTDIR is honoured); make uninstall
# make deb       - build the Debian package into ..
# make screenshots - draw the screens into docs/screenshots (the README's pictures)
# make test-sanitize - every test suite built with AddressSanitizer and
#                  UndefinedBehaviorSanitizer, in its own build directory
# make fuzz      - each fuzz target built with clang and run for FUZZ_SECONDS
#                  seconds (see RELIABILITY.md)
# make lint      - clang-format and clang-tidy over every source file (see HACKING.md);
#                  make lint-format and make lint-tidy run one half each
# make format    - lay out every source file as .clang-format says
# make clean     - remove the build trees, all but the phone books in them

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
# ON stops the build on any warning of our code; CI sets it (.ci/run). Off by
# default: another compiler, or a newer one, warns of new things, and a
# newcomer's make test should not fail on those.
WARNINGS_AS_ERRORS ?= OFF

BUILD_PACKAGES := g++ cmake make pkg-config libncurses-dev
TEST_PACKAGES := libgtest-dev libvterm-dev ncurses-term scdoc man-db radicale vdirsyncer
BENCH_PACKAGES := valgrind abook radicale vdirsyncer
INSTALL_PACKAGES := scdoc
DEB_PACKAGES := build-essential dpkg-dev debhelper scdoc lintian fakeroot
FUZZ_PACKAGES := clang libclang-rt-14-dev libvterm-dev ncurses-term
LINT_PACKAGES := clang-format clang-tidy

CONFIGURE = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
    -DQLKP_WARNINGS_AS_ERRORS=$(WARNINGS_AS_ERRORS)

SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: run test test-sanitize fuzz bench screenshots build build-tests install uninstall deb lint lint-format lint-tidy format clean

run: build
	$(BUILD_DIR)/qlkp

build:
	@scripts/install-packages $(BUILD_PACKAGES)
	$(CONFIGURE) -DQLKP_BUILD_TESTS=OFF -DQLKP_BUILD_BENCH=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS) --target qlkp qlkp-export qlkp-import qlkp-sync

build-tests:
	@scripts/install-packages $(BUILD_PACKAGES) $(TEST_PACKAGES)
	$(CONFIGURE) -DQLKP_BUILD_TESTS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build-tests
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	@scripts/install-packages $(BUILD_PACKAGES) $(TEST_PACKAGES)
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLKP_BUILD_TESTS=ON \
	    -DQLKP_WARNINGS_AS_ERRORS=$(WARNINGS_AS_ERRORS) \
	    -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --output-on-failure -j $(JOBS)

fuzz:
	@scripts/install-packages $(BUILD_PACKAGES) $(FUZZ_PACKAGES)
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLKP_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS)

bench:
	@scripts/install-packages $(BUILD_PACKAGES) $(TEST_PACKAGES) $(BENCH_PACKAGES)
	$(CONFIGURE) -DQLKP_BUILD_TESTS=ON -DQLKP_BUILD_BENCH=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target qlkp bench_all
	$(BUILD_DIR)/bench/bench_least_bytes_test --gtest_brief=1
	$(BUILD_DIR)/bench/qlkp_bench $(BUILD_DIR)
	$(BUILD_DIR)/bench/sync_bench $(BUILD_DIR)

screenshots:
	@scripts/install-packages $(BUILD_PACKAGES) $(TEST_PACKAGES)
	$(CONFIGURE) -DQLKP_BUILD_TESTS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target take_screenshots
	$(BUILD_DIR)/tests/take_screenshots docs/screenshots

install:
	@scripts/install-packages $(BUILD_PACKAGES) $(INSTALL_PACKAGES)
	$(CONFIGURE) -DQLKP_BUILD_TESTS=OFF -DQLKP_BUILD_BENCH=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cmake --install $(BUILD_DIR) --strip

uninstall:
	@if [ -f $(BUILD_DIR)/install_manifest.txt ]; then cmake --build $(BUILD_DIR) --target uninstall; \
	else echo "make uninstall: nothing to uninstall: make install has not put anything down from $(BUILD_DIR)"; fi

# Fails on any finding. clang-tidy reads the compile_commands.json that
# configuring with the tests and the benchmark writes; nothing is compiled.
lint:
	@scripts/install-packages $(BUILD_PACKAGES) $(TEST_PACKAGES) $(LINT_PACKAGES)
	$(CONFIGURE) -DQLKP_BUILD_TESTS=ON -DQLKP_BUILD_BENCH=ON
	@scripts/lint all $(BUILD_DIR) $(JOBS)

lint-format:
	@scripts/install-packages $(LINT_PACKAGES)
	@scripts/lint format $(BUILD_DIR) $(JOBS)

lint-tidy:
	@scripts/install-packages $(BUILD_PACKAGES) $(TEST_PACKAGES) $(LINT_PACKAGES)
	$(CONFIGURE) -DQLKP_BUILD_TESTS=ON -DQLKP_BUILD_BENCH=ON
	@scripts/lint tidy $(BUILD_DIR) $(JOBS)

format:
	@scripts/install-packages $(LINT_PACKAGES)
	find src tests bench $(wildcard fuzz) -type f \( -name '*.cpp' -o -name '*.h' \) | xargs -r clang-format -i

deb:
	@scripts/install-packages $(BUILD_PACKAGES) $(DEB_PACKAGES)
	dpkg-buildpackage -b -us -uc
	lintian --fail-on error ../qlkp_*.deb

# Never removes a phone book: make run's (build/QLKP10.DAT) stays.
clean:
	@scripts/clean-build-trees $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR)
