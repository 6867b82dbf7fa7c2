# The two commands of a fresh machine: `make run` starts the window, `make test` runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/bin/tessaly ]; then \
	    if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	        echo "No display found. Start one with: Xvfb :99 & DISPLAY=:99 make run"; \
	        echo "(or run under xvfb-run: xvfb-run -a $(BUILD_DIR)/bin/tessaly)"; exit 1; \
	    fi; \
	    $(BUILD_DIR)/bin/tessaly; \
	else echo "The window is not built yet; the command-line tool is $(BUILD_DIR)/bin/tessaly-merge"; fi

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	@rm -rf $(BUILD_DIR)
