# Everything a fresh machine needs: `make test` and `make demo` install missing
# system packages (as root), configure, build and run.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
WINDOWS_CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-linux demo clean \
	windows-deps windows-configure windows test-windows
# The Linux and the Windows parts run one after the other, each using all jobs.
.NOTPARALLEL:

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build test-linux test-windows

test-linux: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same sources cross-built for 64-bit Windows with MinGW-w64: sdcfilter.dll,
# the host DLLs, sdcfilter.exe and the tests, which run under Wine.
windows-deps:
	@scripts/install-deps.sh windows

windows-configure: windows-deps
	@cmake --preset windows -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DSDC_LINUX_BUILD_DIR=$(abspath $(BUILD)) $(WINDOWS_CMAKE_FLAGS) >/dev/null

windows: windows-configure
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

test-windows: build windows
	@tests/windows/run-tests.sh $(WINDOWS_BUILD) -j $(JOBS)

# The library's exported interface and its information answers.
demo: build
	@echo "Exported entry points of $(BUILD)/src/libsdcfilter.so:"
	@nm -D --defined-only $(BUILD)/src/libsdcfilter.so | awk '{print "  " $$3}'
	@$(BUILD)/host/demo/sdcfilter-interface $(BUILD)/src/libsdcfilter.so
	@echo
	@echo "$$ sdcfilter csv examples/sample.sdc"
	@$(BUILD)/tools/sdcfilter csv examples/sample.sdc
	@echo
	@echo "$$ sdcfilter info examples/sample.sdc"
	@$(BUILD)/tools/sdcfilter info examples/sample.sdc

clean:
	@rm -rf $(BUILD) $(WINDOWS_BUILD)
