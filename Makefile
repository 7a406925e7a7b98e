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

.PHONY: deps run build test clean

deps:
	@sh scripts/install-deps

build: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DQX_BENCH=OFF
	cmake --build $(RELEASE) -j $(JOBS)

run: build
	@if [ -x $(RELEASE)/programs/qxd ]; then \
	  mkdir -p $(SERVERROOT); \
	  echo "starting qxd on localhost:$(PORT) with root $(SERVERROOT)"; \
	  exec $(RELEASE)/programs/qxd -r $(SERVERROOT) -p localhost:$(PORT); \
	else \
	  echo "built the libraries; there is no qxd server program yet"; \
	fi

test: deps
	cmake -S . -B $(TESTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON
	cmake --build $(TESTBUILD) -j $(JOBS)
	ctest --test-dir $(TESTBUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf build
