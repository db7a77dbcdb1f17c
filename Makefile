# Front door: configure and build in build/, test, demo, install, bench.
BUILD_DIR ?= build
PREFIX ?= /usr
DESTDIR ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build check demo install bench check-sanitize fuzz clean translations deb

all: build

deps:
	./scripts/install-deps

configure:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

check: deps
	$(MAKE) build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -LE package

demo: deps
	$(MAKE) build
	./scripts/demo $(BUILD_DIR)

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR) --prefix $(PREFIX)

bench: deps
	$(MAKE) build
	./bench/run-all $(BUILD_DIR)

# Sanitizer reports end a program with their own status, so a test that
# expects a fatal error's status 1 still fails on one.
check-sanitize: deps
	$(MAKE) build BUILD_DIR=build-sanitize CMAKE_FLAGS="-DSANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug"
	cd build-sanitize && ASAN_OPTIONS=exitcode=86:detect_leaks=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp:print_suppressions=0 \
		UBSAN_OPTIONS=exitcode=87:print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE package

fuzz: deps
	$(MAKE) build BUILD_DIR=build-fuzz CMAKE_FLAGS="-DBUILD_FUZZERS=ON -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF"
	./scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

# Brings translations/*.ts in line with the messages of the code; new texts
# arrive unfinished and fail the translations_complete test until translated.
translations:
	./scripts/update-translations

# The Debian package, built from a copy of the tree into $(BUILD_DIR)/deb/,
# then checked against the staged install, installed into a scratch root
# and passed through lintian (the ctest label "package").
deb: deps
	$(MAKE) build
	JOBS=$(JOBS) ./scripts/build-deb $(BUILD_DIR)
	cd $(BUILD_DIR) && ctest --output-on-failure -L package

clean:
	rm -rf $(BUILD_DIR)
