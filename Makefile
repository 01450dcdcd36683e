# The two commands a clean clone needs: `make demo` and `make test`.
# Both install what a fresh Debian machine lacks first (tools/install-deps).

BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps build demo test clean

all: build

deps:
	@sh tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD)

demo: build
	sh tools/demo $(BUILD)/labelcmd docs/sample.ppm > demo.ppm
	@echo "wrote demo.ppm"

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j2

clean:
	rm -rf $(BUILD) demo.ppm
