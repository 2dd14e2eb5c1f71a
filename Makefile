# Thin wrapper over the CMake presets. scripts/setup installs missing Debian packages first
# (apt-get, through sudo).
#   make run  [ARGS="--headless --frames 120"]   set up, build the program and the sample disc, run the game
#   make test                                    set up, build, run every test (plain and sanitized; the plain
#                                                build's unit tests in one process, shuffled: ZORIX_TEST_SEED=N
#                                                or =random picks another order than seed 1's), the fuzz smoke run (the sanitized build holds the fuzz targets) and the thread
#                                                suites under ThreadSanitizer; every stage runs, then the failed
#                                                ones are listed
#   make fuzz                                    build the fuzz targets and run each briefly
#   DEBUG_INFO=-g1                               debug info of all the project's sources (CI: line tables)
#   make bench                                   build and run the benchmarks
#   make tsan                                    build the engine, the program and the suites of its threads
#                                                under ThreadSanitizer and run them (a stage of make test)

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := time_macros,include_file_mtime,include_file_ctime

JOBS ?= $(shell nproc)
ARGS ?=
DEBUG_INFO ?=

.PHONY: run test bench fuzz tsan setup build build-run build-asan build-tsan clean

setup:
	@scripts/setup

build: setup
	@cmake --preset default -DZORIX_DEBUG_INFO=$(DEBUG_INFO) >/dev/null
	@cmake --build --preset default -j $(JOBS)

# only what running needs: the program, the sample disc and its graphics warm-up lists
build-run: setup
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target zorix sample_disc gx_lists

build-asan: setup
	@cmake --preset asan -DZORIX_DEBUG_INFO=$(DEBUG_INFO) >/dev/null
	@cmake --build --preset asan -j $(JOBS)

build-tsan: setup
	@cmake --preset tsan -DZORIX_DEBUG_INFO=$(DEBUG_INFO) >/dev/null
	@cmake --build --preset tsan -j $(JOBS)

run: build-run
	@scripts/run-game build/default $(ARGS)

# No --test-load: ctest then starts no suite while the load average (rounded up, and the program
# suites' own threads count in it) is at the core count, even with a core idle, and on a machine
# that others load it waits for ever. The program suites' runs wait for their disc reads frame by
# frame, so an overloaded machine makes them slower, not wrong.
test: setup
	@JOBS=$(JOBS) DEBUG_INFO=$(DEBUG_INFO) scripts/test-all

fuzz: setup
	@JOBS=$(JOBS) scripts/fuzz-smoke

tsan: build-tsan
	@ctest --preset tsan -j $(JOBS)

bench: build
	@build/default/zorix_bench

clean:
	rm -rf build
