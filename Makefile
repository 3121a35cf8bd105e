# Set-up commands for a fresh Debian machine. Every target installs what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

# ccache hits across clones of the repository: paths are taken relative to the source folder.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: all deps configure build test sanitize run bench fuzz clean

all: build

# The packages each target needs (scripts/install-deps names them).
deps:
	scripts/install-deps build

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# All tests through CTest, with a private PostgreSQL cluster for the data-layer tests.
test: build
	scripts/install-deps test
	scripts/run-tests $(BUILD_DIR) $(JOBS)

# Every test again under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer, built
# in a folder of its own and run through the same scripts/run-tests (with PostgreSQL). Any report
# ends the process that made it with a failure, so the test that met it fails. Built with clang,
# which also checks the locking contracts (-Wthread-safety). A folder configured earlier with
# another compiler starts afresh: CMake would otherwise drop the options along with its cache.
# Freed blocks wait in a quarantine of 64 MiB (the default is 256) before their reuse: a password
# hash frees a few million small blocks, and the larger quarantine made each test process's first
# sign-in about four times slower by mapping fresh memory. A read or write of a freed block is
# still caught until 64 MiB have been freed after it.
SANITIZE_DIR ?= build-sanitize
sanitize:
	scripts/install-deps sanitize
	grep -qs '^CMAKE_CXX_COMPILER:.*clang++' $(SANITIZE_DIR)/CMakeCache.txt || rm -rf $(SANITIZE_DIR)/CMakeCache.txt $(SANITIZE_DIR)/CMakeFiles
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVANTAS_SANITIZE=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:quarantine_size_mb=64 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		scripts/run-tests $(SANITIZE_DIR) $(JOBS)

# The server and what it is made of only; the tests and benchmarks are left unbuilt.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target serverzelvantas
	scripts/run-server $(BUILD_DIR)

bench: build
	scripts/install-deps bench
	scripts/run-bench $(BUILD_DIR)

# The libFuzzer targets (the message reader, the operations, then the parsers of callers' SQL
# text, row streams and deltas, and texts), built with clang in a folder of their own and run for
# FUZZ_SECONDS each.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 300
fuzz:
	scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DZELVANTAS_FUZZ=ON -DZELVANTAS_BUILD_TESTS=OFF -DZELVANTAS_BUILD_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_message_reader fuzz_seeds fuzz_operations \
		fuzz_statement_check fuzz_row_stream fuzz_text_values fuzz_parser_seeds
	scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR)
