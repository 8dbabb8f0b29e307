# Voxamel. `make run` sets up and runs the whole program; `make test` sets up and passes every test.
SHELL := /bin/bash
.DEFAULT_GOAL := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Page unit test files run two at a time (one per core). Their waits follow what the page does
# (tests/unit/eventually.mjs), so files side by side on a busy machine still pass; UNIT_JOBS=1 runs
# them one at a time.
UNIT_JOBS ?= 2
CMAKE_DIR := build/cmake
PAGE_STAMP := build/app/.stamp
PAGE_SRC := $(shell find app db config -type f -not -name '*.test.js' 2>/dev/null) package.json package-lock.json scripts/config.mjs

.PHONY: run test bench build deps page native lint test-native test-unit test-e2e clean

## ---- the commands of the README ----

run: build
	@scripts/run.sh

test: build
	@# the linter uses one core: it runs beside the native tests, each target's output kept together
	@$(MAKE) --no-print-directory -j2 --output-sync=target lint test-native
	@$(MAKE) --no-print-directory test-unit test-e2e

bench: build
	@scripts/bench.sh

build: deps native

## ---- internal targets ----

deps:
	@scripts/deps.sh

page: $(PAGE_STAMP)

$(PAGE_STAMP): $(PAGE_SRC)
	@node app/build.mjs
	@touch $@

$(CMAKE_DIR)/CMakeCache.txt:
	@cmake -S . -B $(CMAKE_DIR) -DCMAKE_BUILD_TYPE=Release -Wno-dev >/dev/null

native: page $(CMAKE_DIR)/CMakeCache.txt
	@cmake --build $(CMAKE_DIR) -j$(JOBS) -- --no-print-directory
	@test -x build/voxamel

lint:
	@echo "== lint (eslint)"
	@node_modules/.bin/eslint app tests eslint.config.js

test-native:
	@echo "== native tests (ctest)"
	@cd $(CMAKE_DIR) && ctest --output-on-failure -j$(JOBS)

test-unit:
	@echo "== page unit tests (node --test)"
	@node --test --test-concurrency=$(UNIT_JOBS) --import ./tests/unit/setup.mjs $$(find app tests/unit -name '*.test.js' -o -name '*.test.mjs' | sort)

test-e2e:
	@echo "== service and browser tests"
	@scripts/test-e2e.sh

clean:
	rm -rf build
