# The two commands a clean clone needs: `make demo` and `make test`.
# Both install what a fresh Debian machine lacks first (tools/install-deps).

BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps configure build demo test clean

all: build

deps:
	@sh tools/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD)

# The command and the library, what `cmake --install` copies: the demo needs
# neither the tests nor the fuzz programs.
demo: configure
	cmake --build $(BUILD) --target installable
	sh tools/pictures/demo $(BUILD)/labelcmd docs/sample.ppm > demo.ppm
	@echo "wrote demo.ppm"
	@if sh tools/pictures/to_png demo.ppm demo.png; then echo "wrote demo.png"; \
	 else echo "no PNG converter found (ImageMagick, GraphicsMagick or Pillow): demo.ppm only"; fi

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j2

clean:
	rm -rf $(BUILD) demo.ppm demo.png

# The whole test suite under ASan, UBSan and LeakSanitizer (a build of its own).
SAN_BUILD ?= build-san
.PHONY: sanitize
sanitize: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLABELCMD_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j2

# Threads reading, drawing and writing at once, under ThreadSanitizer: a build
# of its own holding just that test, cheap enough for every CI run.
TSAN_BUILD ?= build-tsan
.PHONY: tsan
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLABELCMD_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) --target threads_test
	TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/threads_test

# Every fuzz target (or those in FUZZ_TARGETS, each NAME or NAME:SECONDS) for
# FUZZ_TIME seconds each; the format decoders' targets and the font target run 15 s by default.
FUZZ_TIME ?= 60
FUZZ_TARGETS ?=
.PHONY: fuzz
fuzz: deps
	sh fuzz/run -t $(FUZZ_TIME) $(FUZZ_TARGETS)

# The library and the command as users get them: install into a scratch prefix,
# build the examples against it (find_package and pkg-config), build the Debian
# packages and check them (a build of its own, build-consumer/).
.PHONY: consumer package
consumer: deps
	sh .ci/consumer

# The Debian packages labelcmd, liblumarix0 and liblumarix-dev, into
# build-consumer/packages/.
package: deps
	cmake -S . -B build-consumer -G Ninja -DCMAKE_BUILD_TYPE=Release -DLABELCMD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build build-consumer
	cd build-consumer && cpack -G DEB
