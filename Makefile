# Everything a fresh machine needs: `make test` and `make demo` install missing
# system packages (as root), configure, build and run.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
WINDOWS_CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-linux demo bench clean \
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

# Benchmarks, in a build of their own so that the test build stays lean: the
# filter over built documents (table and budget after the runs), then the
# command end to end beside cat and gnumeric's ssconvert. One core, repeated;
# see bench/README.md.
BENCH_BUILD ?= $(BUILD)-bench
BENCH_CORE ?= $(shell echo $$(($$(nproc) - 1)))
BENCH_REPETITIONS ?= 9
BENCH_MIN_TIME ?= 0.2
BENCH_RUNS ?= 5

bench:
	@scripts/install-deps.sh bench
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSDC_BUILD_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target sdcfilter_bench make_bench_files sdcfilter_command
	@status=0; \
	taskset -c $(BENCH_CORE) $(BENCH_BUILD)/bench/sdcfilter_bench --benchmark_repetitions=$(BENCH_REPETITIONS) --benchmark_min_time=$(BENCH_MIN_TIME) \
	  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
	  --summary_file=$(BENCH_BUILD)/filter_times.txt || status=1; \
	BENCH_CORE=$(BENCH_CORE) BENCH_RUNS=$(BENCH_RUNS) bench/end_to_end.sh $(BENCH_BUILD) $(BENCH_BUILD)/end_to_end \
	  $(BENCH_BUILD)/filter_times.txt || status=1; \
	exit $$status

clean:
	@rm -rf $(BUILD) $(WINDOWS_BUILD) $(BENCH_BUILD)
