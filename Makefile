# Everything a fresh Debian 12 machine needs: `make run` and `make test`.
BUILD_DIR   ?= build/release
TEST_DIR    ?= build/test
ASAN_DIR    ?= build/asan
FUZZ_DIR    ?= build/fuzz
WERROR      ?= OFF
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run build package test test-asan fuzz deps format clean

deps:
	@if [ "$$(id -u)" -eq 0 ]; then bash scripts/install-deps; \
	 elif command -v sudo >/dev/null; then sudo bash scripts/install-deps; \
	 else bash scripts/install-deps; fi

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSETTLEMARK_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target settlemark settlemark-tool settlemark_desktop_files

# The Debian package from the release build: settlemark_<version>_amd64.deb in $(BUILD_DIR).
package: build
	cd $(BUILD_DIR) && cpack -G DEB

run: build
	$(BUILD_DIR)/app/settlemark

test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETTLEMARK_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

# GCC 12's sanitizer runtime takes a malloc'd dynamic TLS block that happens to start 16 bytes
# into a page for an old glibc header and reads a bogus range from before it; the leak check at
# exit then dies in its tracer ("Tracer caught signal 11") with no leak found. The office
# libraries are loaded with dynamic TLS, so their tests hit it now and then. Not intercepting
# __tls_get_addr avoids the misreading; static TLS and every stack are still scanned. Should the
# leak check's own machinery still die, with no leak named, the tests that failed run once
# more: a test that fails for a reason of its own fails again.
test-asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSETTLEMARK_SANITIZE=ON -DSETTLEMARK_BENCH=OFF -DSETTLEMARK_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && export ASAN_OPTIONS="$${ASAN_OPTIONS:+$$ASAN_OPTIONS:}intercept_tls_get_addr=0" && \
	  { ctest --output-on-failure -j $(JOBS) || { \
	    grep -q 'LeakSanitizer has encountered a fatal error' Testing/Temporary/LastTest.log && \
	    ! grep -q 'ERROR: LeakSanitizer: detected memory leaks' Testing/Temporary/LastTest.log && \
	    echo 'test-asan: the leak check itself failed; the failed tests run once more' && \
	    ctest --rerun-failed --output-on-failure; }; }

# Runs every fuzz target for FUZZ_SECONDS each, seeded from fuzz/seeds.
FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETTLEMARK_FUZZ=ON -DSETTLEMARK_GUI=OFF -DSETTLEMARK_WERROR=$(WERROR)
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	bash scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)

format:
	find core platform ui app tool tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build
