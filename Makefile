# make run   - install what is missing, build, start the phone book
# make test  - install what is missing, build, run every test suite
# make bench - the same, then the benchmark (see BENCHMARKS.md)
# make screenshots - install and build as for test, then draw the screens into docs/screenshots

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

BUILD_PACKAGES := g++ cmake make pkg-config libncurses-dev
TEST_PACKAGES := libgtest-dev libvterm-dev ncurses-term
BENCH_PACKAGES := valgrind abook

.PHONY: run test bench screenshots build deps test-deps bench-deps clean

run: deps build
	$(BUILD_DIR)/qlkp

test: deps test-deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps test-deps bench-deps build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target bench_all
	$(BUILD_DIR)/bench/bench_least_bytes_test --gtest_brief=1
	$(BUILD_DIR)/bench/qlkp_bench $(BUILD_DIR)

screenshots: deps test-deps build
	$(BUILD_DIR)/tests/take_screenshots docs/screenshots

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

deps:
	@scripts/install-packages $(BUILD_PACKAGES)

test-deps:
	@scripts/install-packages $(TEST_PACKAGES)

bench-deps:
	@scripts/install-packages $(BENCH_PACKAGES)

clean:
	rm -rf $(BUILD_DIR)
