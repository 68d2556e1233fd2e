# make run   - install what is missing, build, start the phone book
# make test  - install what is missing, build, run every test suite
# make bench - the same, then the benchmark (see BENCHMARKS.md)
# make lint  - clang-format and clang-tidy over every source file (see HACKING.md)
# make format - lays out every source file as .clang-format says

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

BUILD_PACKAGES := g++ cmake make pkg-config libncurses-dev
TEST_PACKAGES := libgtest-dev libvterm-dev ncurses-term
BENCH_PACKAGES := valgrind abook
LINT_PACKAGES := clang-format clang-tidy

.PHONY: run test bench lint lint-format lint-tidy format build configure deps test-deps bench-deps lint-deps clean

run: deps build
	$(BUILD_DIR)/qlkp

test: deps test-deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps test-deps bench-deps build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target bench_all
	$(BUILD_DIR)/bench/bench_least_bytes_test --gtest_brief=1
	$(BUILD_DIR)/bench/qlkp_bench $(BUILD_DIR)

# Fails on any finding; clang-tidy reads the build's compile_commands.json,
# which configuring alone writes.
lint: deps test-deps lint-deps configure
	@scripts/lint all $(BUILD_DIR) $(JOBS)

lint-format: lint-deps
	@scripts/lint format $(BUILD_DIR) $(JOBS)

lint-tidy: deps test-deps lint-deps configure
	@scripts/lint tidy $(BUILD_DIR) $(JOBS)

format: lint-deps
	find src tests bench $(wildcard fuzz) -type f \( -name '*.cpp' -o -name '*.h' \) | xargs -r clang-format -i

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

deps:
	@scripts/install-packages $(BUILD_PACKAGES)

test-deps:
	@scripts/install-packages $(TEST_PACKAGES)

bench-deps:
	@scripts/install-packages $(BENCH_PACKAGES)

lint-deps:
	@scripts/install-packages $(LINT_PACKAGES)

clean:
	rm -rf $(BUILD_DIR)
