# Front door for the CMake build: `make`, `make demo`, `make test`, `make install PREFIX=...`.
# `make` needs only g++, cmake and make; the demo, test, fuzz and bench targets first
# install the Debian packages they need (.ci/packages) or name the apt-get line.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
DEB_BUILD  ?= build-deb
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
NEED       = bash .ci/need-packages

.PHONY: all tarven test test-asan demo install deb bench bench-build fuzz clean

all: tarven

$(BUILD)/Makefile:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

# The tool alone; the tests are built by the test targets only.
tarven: $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target tarven

# Configured again so that a GoogleTest installed since the first `make` is found.
test:
	$(NEED) build test
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

test-asan:
	$(NEED) build test
	cmake -S . -B $(ASAN_BUILD) -DTARVEN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure --no-tests=error -j $(JOBS)

# Builds the tool, makes a 256 KB demo image with a few components and lists it.
demo:
	$(NEED) build
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS) --target tarven mkimage
	mkdir -p $(BUILD)/demo
	cd $(BUILD)/demo && rm -f demo.bin && ../mkimage demo.bin && ../tarven demo.bin /d

# A stripped binary to PREFIX/bin, the man page to PREFIX/share/man/man1, the
# bash completion to PREFIX/share/bash-completion/completions.
install: tarven
	cmake --build $(BUILD) -j $(JOBS) --target completion
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The Debian package, built with dpkg-buildpackage from a copy of the tree in
# DEB_BUILD, where the package files land too: nothing is written beside or
# inside the tree. DEB_BUILD_OPTIONS=nocheck skips the tests of the build.
deb:
	$(NEED) build test deb
	rm -rf $(DEB_BUILD)
	mkdir -p $(DEB_BUILD)/tarven
	tar -cf - --exclude=./.git --exclude='./build*' --exclude='./obj-*' . | tar -xf - -C $(DEB_BUILD)/tarven
	cd $(DEB_BUILD)/tarven && dpkg-buildpackage -us -uc -b
	@echo "make deb: the package is $$(ls $(DEB_BUILD)/*.deb | grep -v dbgsym)"

# The benchmarks build at -O3, where g++ warns of things the default build does
# not see: CI builds them (bench-build) so that `make bench` keeps compiling.
bench-build:
	$(NEED) build bench
	cmake -S . -B build-bench -DTARVEN_BENCH=ON -DTARVEN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS) --target tarven_bench

bench: bench-build
	./build-bench/tarven_bench

fuzz:
	$(NEED) build fuzz
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DTARVEN_FUZZ=ON -DTARVEN_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	# Targets may change folder; crash files go to the build folder. Save the
	# ones worth keeping under tests/fuzz/corpus/<target>/ for the replay test.
	for f in $(FUZZ_BUILD)/*_fuzz; do \
	  name=$$(basename $$f); mkdir -p $(FUZZ_BUILD)/corpus/$$name tests/fuzz/corpus/$$name; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -artifact_prefix=$(CURDIR)/$(FUZZ_BUILD)/$$name- \
	    $(FUZZ_BUILD)/corpus/$$name tests/fuzz/corpus/$$name || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD) build-bench
