# The two commands of the README: `make run` and `make test`. Each installs what it needs first.
BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
TSAN_BUILD_DIR ?= build-tsan
JOBS ?= $(shell nproc)
# Most tests spend their time waiting on a socket, a child process or a shortened time-out, and each
# waits for the event itself, so they run four to a core.
TEST_JOBS ?= $(shell echo $$((4 * $(JOBS))))
CMAKE_FLAGS ?=
# Line tables are all that a failing test's or a sanitizer's backtrace reads; full debug information
# makes a cold optimised build a third slower. DEBUG_INFO=-g builds it.
DEBUG_INFO ?= -g1

.PHONY: deps build build-asan build-tsan bench run test test-main test-asan test-tsan format clean

deps:
	./scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $(DEBUG_INFO) -DNDEBUG" \
		$(CMAKE_FLAGS)

# The sanitizer builds hold the whole native side, core and desktop, but not the web view tests:
# WebKit's own processes are not instrumented and the X display would serialise them again.
$(ASAN_BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_CXX_FLAGS_DEBUG="$(DEBUG_INFO)" $(CMAKE_FLAGS) \
		-DCMAKE_BUILD_TYPE=Debug \
		-DVELMORA_SANITIZE=ON -DVELMORA_WEBVIEW_TESTS=OFF

$(TSAN_BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(TSAN_BUILD_DIR) -G Ninja -DCMAKE_CXX_FLAGS_DEBUG="$(DEBUG_INFO)" $(CMAKE_FLAGS) \
		-DCMAKE_BUILD_TYPE=Debug \
		-DVELMORA_TSAN=ON -DVELMORA_WEBVIEW_TESTS=OFF

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-asan: deps $(ASAN_BUILD_DIR)/build.ninja
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)

build-tsan: deps $(TSAN_BUILD_DIR)/build.ninja
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS)

# The benchmarks, which make build leaves out; each is a program of its own under build/bench/.
bench: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks

# The application alone: the tests, the fuzz targets and the benchmarks wait for make test.
run: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target velmora-gui
	exec $(BUILD_DIR)/gui/velmora-gui

test-main: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(TEST_JOBS)

# Any sanitizer report ends the test process with a failure, so ctest fails the run.
test-asan: build-asan
	ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure -j $(TEST_JOBS)

# A third full build does not fit the time `make test` may take on a small machine, so the
# ThreadSanitizer run is a target of its own, run before any change to threads is merged.
test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	ctest --test-dir $(TSAN_BUILD_DIR) --output-on-failure -j $(TEST_JOBS)

test: test-main test-asan

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(TSAN_BUILD_DIR)
