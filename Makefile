# RI Duda: `make run` opens the client against the demo service; `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all setup build run test fuzz bench install package format clean

all: build

setup:
	@tools/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	BUILD=$(BUILD) tools/run.sh

test: build
	BUILD=$(BUILD) tools/test.sh

# The libFuzzer targets (fuzz/), built with clang in $(BUILD)-fuzz, each run FUZZ_SECONDS (default 60).
fuzz: setup
	BUILD=$(BUILD) tools/fuzz.sh

# Installs the client, its demo service, desktop entry, metainfo and icons under PREFIX (DESTDIR
# is honoured for staging).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package in $(BUILD)/, checked by lintian (warnings are shown, errors fail).
package: build
	rm -f $(BUILD)/ri-duda_*.deb
	cmake --build $(BUILD) --target package
	lintian --fail-on error $(BUILD)/ri-duda_*.deb

bench:
	@tools/setup.sh --bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)
	BUILD=$(BUILD) tools/bench.sh

format:
	npm run --silent format
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) dist
