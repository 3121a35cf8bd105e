# Set-up commands for a fresh Debian machine. Every target installs what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

# ccache hits across clones of the repository: paths are taken relative to the source folder.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: all deps configure build test run bench fuzz clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# All tests through CTest, with a private PostgreSQL cluster for the data-layer tests.
test: build
	scripts/run-tests $(BUILD_DIR) $(JOBS)

run: build
	scripts/run-server $(BUILD_DIR)

bench: build
	scripts/run-bench $(BUILD_DIR)

# The libFuzzer targets (the message reader, then the operations), built with clang in a folder of
# their own and run for FUZZ_SECONDS each.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 300
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DZELVANTAS_FUZZ=ON -DZELVANTAS_BUILD_TESTS=OFF -DZELVANTAS_BUILD_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_message_reader fuzz_seeds fuzz_operations
	scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR)
