# Convenience wrapper around CMake. The build goes to build/, the sanitizer build to build-asan/.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run check test asan deps deps-check clean fuzz fuzz-smoke bench install uninstall

all: build

deps:
	@scripts/install-deps build

deps-check:
	@scripts/install-deps check

build: deps
	@cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

# The resource file of this tree, not one an earlier install left in app-defaults.
run: build
	XFILESEARCHPATH='$(CURDIR)/doc/%N.ad' build/velbrin build/stories/demo.z5

test: deps-check
	@cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)
	cd build && ctest -j $(JOBS) --output-on-failure

asan: deps-check
	@cmake -S . -B build-asan -DVELBRIN_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -j $(JOBS) --output-on-failure

# Unit and end-to-end tests, then the same again under the sanitizers, then each fuzz
# harness for a few seconds.
check:
	@$(MAKE) --no-print-directory test
	@$(MAKE) --no-print-directory fuzz-smoke
	@$(MAKE) --no-print-directory asan

fuzz-smoke: deps-check
	@tests/fuzz/run --smoke 20

clean:
	rm -rf build build-asan build-fuzz

# Fuzzing (clang, libFuzzer) and benchmarks; neither is part of `make check`.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps fuzz
	@tests/fuzz/run $(FUZZ_SECONDS)

bench: build
	@scripts/install-deps bench
	@bench/run

PREFIX ?= /usr/local
install: build
	@cmake -S . -B build -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@DESTDIR=$(DESTDIR) cmake --install build

uninstall:
	@if [ ! -f build/install_manifest.txt ]; then echo "nothing installed from this build"; exit 0; fi; \
	sed 's|^|$(DESTDIR)|' build/install_manifest.txt | xargs -d '\n' rm -f --; \
	share=$$(sed -n 's|/applications/velbrin\.desktop$$||p' build/install_manifest.txt); \
	if [ -z "$(DESTDIR)" ] && [ -n "$$share" ]; then \
	  if [ -f "$$share/mime/mime.cache" ] && command -v update-mime-database >/dev/null; then update-mime-database "$$share/mime"; fi; \
	  if [ -f "$$share/applications/mimeinfo.cache" ] && command -v update-desktop-database >/dev/null; then update-desktop-database -q "$$share/applications"; fi; \
	fi
