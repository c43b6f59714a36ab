# Two commands on a fresh Debian machine:
#   make run   installs what the build needs, builds the server and starts it with its defaults
#              (or with the options in ARGS: make run ARGS="--port 4002 --mode 1")
#   make test  installs what the build needs, builds and runs every test
BUILD_DIR   ?= build
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=
# libFuzzer flags for `make fuzz`: every target runs this many executions.
FUZZ_FLAGS  ?= -runs=10000000
SERVER       = $(BUILD_DIR)/media_server_qaf/zyn2_sdk_wrapper/zyn2_sdk_wrapper
ARGS        ?=

# The build tool's own nested makes would announce every directory they enter.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build test test-sanitize bench fuzz run clean

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer.
test-sanitize: deps
	cmake -S . -B $(BUILD_DIR)-asan -DCMAKE_BUILD_TYPE=Debug -DZYN_SANITIZE=address -DZYN_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD_DIR)-asan -j $(JOBS)
	cd $(BUILD_DIR)-asan && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(BUILD_DIR)-tsan -DCMAKE_BUILD_TYPE=Debug -DZYN_SANITIZE=thread -DZYN_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD_DIR)-tsan -j $(JOBS)
	cd $(BUILD_DIR)-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD_DIR)-bench -DCMAKE_BUILD_TYPE=Release -DZYN_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR)-bench -j $(JOBS)
	@for b in $$(find $(BUILD_DIR)-bench -name '*_bench' -type f -perm -u+x); do echo "== $$b"; $$b || exit 1; done

# The libFuzzer targets (clang, AddressSanitizer+UndefinedBehaviorSanitizer), each run with FUZZ_FLAGS.
fuzz: deps
	cmake -S . -B $(BUILD_DIR)-fuzz -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DZYN_SANITIZE=address -DZYN_FUZZ=ON \
	  -DZYN_BUILD_TESTS=OFF -DZYN_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD_DIR)-fuzz -j $(JOBS)
	./scripts/run-fuzzers.sh $(BUILD_DIR)-fuzz $(FUZZ_FLAGS)

# Only the server and what it links, not the tests and benchmarks.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zyn2_sdk_wrapper
	@mkdir -p /var/log/orvex 2>/dev/null || true
	$(SERVER) $(ARGS)

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-asan $(BUILD_DIR)-tsan $(BUILD_DIR)-bench $(BUILD_DIR)-fuzz
