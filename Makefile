# Everything a fresh machine needs: `make test` and `make demo` install missing
# system packages (as root), configure, build and run.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
WINDOWS_CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-linux demo bench clean \
	windows-deps windows-configure windows test-windows \
	test-hardening check-asan check-tsan check-tsan-threads check-valgrind check-valgrind-lean fuzz fuzz-ci
# The Linux and the Windows parts run one after the other, each using all jobs.
.NOTPARALLEL:

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build test-linux test-windows test-hardening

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
# filter over built documents (table and budget after the runs) on one core,
# then the command end to end beside cat and gnumeric's ssconvert, and a batch,
# on a set of four cores that holds that core, then the Python package's reads
# and its conversion on a local Dask cluster, then the server's latency under
# 16 clients and its parser beside the command, then the archive index beside
# rg and recoll on the same core set. Repeated; see bench/README.md.
BENCH_BUILD ?= $(BUILD)-bench
BENCH_CORE ?= $(shell echo $$(($$(nproc) - 1)))
BENCH_CORES ?= $(shell echo $$(($(BENCH_CORE) >= 3 ? $(BENCH_CORE) - 3 : 0))-$(BENCH_CORE))
BENCH_REPETITIONS ?= 9
BENCH_MIN_TIME ?= 0.2
BENCH_RUNS ?= 5

bench:
	@scripts/install-deps.sh bench
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSDC_BUILD_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target sdcfilter_bench make_bench_files sdcfilter_command sdcfilter_python \
	  make_archive_documents
	@status=0; \
	taskset -c $(BENCH_CORE) $(BENCH_BUILD)/bench/sdcfilter_bench --benchmark_repetitions=$(BENCH_REPETITIONS) --benchmark_min_time=$(BENCH_MIN_TIME) \
	  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
	  --summary_file=$(BENCH_BUILD)/filter_times.txt || status=1; \
	BENCH_CORES=$(BENCH_CORES) BENCH_RUNS=$(BENCH_RUNS) bench/end_to_end.sh $(BENCH_BUILD) $(BENCH_BUILD)/end_to_end \
	  $(BENCH_BUILD)/filter_times.txt || status=1; \
	BENCH_CORE=$(BENCH_CORE) BENCH_RUNS=$(BENCH_RUNS) bench/python_bench.py $(BENCH_BUILD) $(BENCH_BUILD)/python || status=1; \
	BENCH_CORES=$(BENCH_CORES) BENCH_RUNS=$(BENCH_RUNS) bench/serve_bench.py $(BENCH_BUILD) $(BENCH_BUILD)/serve || status=1; \
	BENCH_CORES=$(BENCH_CORES) BENCH_RUNS=$(BENCH_RUNS) bench/index_bench.py $(BENCH_BUILD) $(BENCH_BUILD)/index || status=1; \
	exit $$status

clean:
	@rm -rf $(BUILD) $(WINDOWS_BUILD) $(BENCH_BUILD) $(ASAN_BUILD) $(TSAN_BUILD)

# Sanitizers, Valgrind and fuzzing (fuzz/README.md). CI runs the whole suite
# under ASan+UBSan (with the seeds and every regression input) and under TSan,
# every unit test binary under Valgrind and a minute of fuzzing per target.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 4
SAN_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
# GLib's slice allocator reuses blocks behind locks no sanitizer sees.
SAN_ENV := G_SLICE=always-malloc ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Built against the installed tree without the sanitizers' runtimes, the
# outside host of the installation test cannot link a sanitizer build. The
# server's load test holds 64 clients for 30 seconds: its figures come from
# the plain build.
SAN_EXCLUDE := '^install\.|^serve\.load$$'

test-hardening: check-asan check-tsan check-valgrind fuzz-ci

$(ASAN_BUILD)/build.ninja:
	@scripts/install-deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSDC_BUILD_FUZZ=ON \
	  -DCMAKE_C_FLAGS="$(SAN_FLAGS) -fsanitize=fuzzer-no-link" \
	  -DCMAKE_CXX_FLAGS="$(SAN_FLAGS) -fsanitize=fuzzer-no-link" >/dev/null

$(TSAN_BUILD)/build.ninja:
	@scripts/install-deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" >/dev/null

# The whole test suite, the fuzz seeds and the regression corpus.
check-asan: $(ASAN_BUILD)/build.ninja
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@$(SAN_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -E $(SAN_EXCLUDE)

# The whole test suite under TSan, and the thread tests alone. The server's
# HTTP library is Debian's, not built with TSan: scripts/tsan.supp says what
# of it is left out.
check-tsan: $(TSAN_BUILD)/build.ninja
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	@G_SLICE=always-malloc TSAN_OPTIONS=halt_on_error=1:suppressions=$(CURDIR)/scripts/tsan.supp \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -E $(SAN_EXCLUDE)

check-tsan-threads: $(TSAN_BUILD)/build.ninja
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target sdcfilter_tests sdc_e2e_tests
	@G_SLICE=always-malloc TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/sdcfilter_tests --gtest_filter='Threads.*'
	@G_SLICE=always-malloc TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/e2e/sdc_e2e_tests \
	  --gtest_filter='*OnManyThreads*'

# Memcheck over the test binaries of the plain build: all of them, or the
# filter's unit tests alone.
check-valgrind: build
	@scripts/install-deps.sh valgrind
	@scripts/valgrind-tests.sh $(BUILD)

check-valgrind-lean: build
	@scripts/install-deps.sh valgrind
	@scripts/valgrind-tests.sh $(BUILD) --lean

# FUZZ_SECONDS per target with FUZZ_JOBS workers each; CI: a minute each.
fuzz: check-asan
	@scripts/fuzz.sh $(ASAN_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

fuzz-ci: check-asan
	@scripts/fuzz.sh $(ASAN_BUILD) 60 1
