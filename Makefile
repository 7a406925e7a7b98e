# The two entry points of the README.
#   make run   install what is missing, build (Release) and start qxd on localhost
#   make test  install what is missing, build with sanitizers and run every test

JOBS      ?= $(shell nproc)
RELEASE   := build/release
TESTBUILD := build/test
SERVERROOT ?= $(CURDIR)/server-root
PORT      ?= 1666

export ASAN_OPTIONS  := detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1

FUZZBUILD := build/fuzz
FUZZ_SECONDS ?= 60
# WERROR=ON makes every compiler warning fail the build (CI sets it).
WERROR ?= OFF

.PHONY: deps run build test fuzz fuzz-build clean

deps:
	@sh scripts/install-deps

build: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DQX_BENCH=OFF \
	  -DQX_WERROR=$(WERROR)
	cmake --build $(RELEASE) -j $(JOBS)

run: build
	@mkdir -p $(SERVERROOT)
	@echo "starting qxd on localhost:$(PORT) with root $(SERVERROOT)"
	@exec $(RELEASE)/programs/qxd -r $(SERVERROOT) -p localhost:$(PORT)

test: deps
	cmake -S . -B $(TESTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_WERROR=$(WERROR)
	cmake --build $(TESTBUILD) -j $(JOBS)
	ctest --test-dir $(TESTBUILD) --output-on-failure -j $(JOBS)

# Every fuzz program runs for FUZZ_SECONDS on a scratch copy of its seeds,
# fuzz/corpus/<program>, JOBS of them side by side; a program without seeds
# there stops the run before any starts, so none fuzzes from nothing.
fuzz: fuzz-build
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) sh scripts/run-fuzz $(FUZZBUILD)/fuzz

fuzz-build: deps
	cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_FUZZ=ON \
	  -DQX_TESTS=OFF -DQX_BENCH=OFF -DQX_WERROR=$(WERROR) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzzers

clean:
	rm -rf build
