# make run   - install what is missing, build, start the phone book
# make test  - install what is missing, build, run every test suite
# make bench - the same, then the benchmark (see BENCHMARKS.md)
# make test-sanitize - every test suite built with AddressSanitizer and
#                      UndefinedBehaviorSanitizer, in its own build directory
# make fuzz  - each fuzz target built with clang and run for FUZZ_SECONDS
#              (see RELIABILITY.md)

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

BUILD_PACKAGES := g++ cmake make pkg-config libncurses-dev
TEST_PACKAGES := libgtest-dev libvterm-dev ncurses-term
BENCH_PACKAGES := valgrind abook
FUZZ_PACKAGES := clang libclang-rt-14-dev

SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: run test test-sanitize fuzz bench build deps test-deps bench-deps fuzz-deps clean

run: deps build
	$(BUILD_DIR)/qlkp

test: deps test-deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps test-deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --output-on-failure -j $(JOBS)

fuzz: deps fuzz-deps
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DQLKP_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

bench: deps test-deps bench-deps build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target bench_all
	$(BUILD_DIR)/bench/bench_least_bytes_test --gtest_brief=1
	$(BUILD_DIR)/bench/qlkp_bench $(BUILD_DIR)

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

deps:
	@scripts/install-packages $(BUILD_PACKAGES)

test-deps:
	@scripts/install-packages $(TEST_PACKAGES)

bench-deps:
	@scripts/install-packages $(BENCH_PACKAGES)

fuzz-deps:
	@scripts/install-packages $(FUZZ_PACKAGES)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR)
