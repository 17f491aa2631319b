# Everything a fresh machine needs: `make test` and `make demo` install missing
# system packages (as root), configure, build and run.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test demo clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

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
	@rm -rf $(BUILD)
