# RI Duda: `make run` opens the client against the demo service; `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup build run test bench format clean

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
