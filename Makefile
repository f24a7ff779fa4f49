# Everything a newcomer needs. `make test` is what CI runs.
JOBS ?= $(shell nproc)
BUILD_TEST := build/test
BUILD_RUN := build/release
BUILD_BENCH := build/bench

.PHONY: deps deps-run test run bench fuzz build clean

# Everything: what builds and runs the client and what the tests, benches and fuzz targets need
# (their servers on loopback, the tools they check with, the OpenID Connect peer's npm modules).
deps:
	bash scripts/install-deps.sh test

# Only what builds and runs the client.
deps-run:
	bash scripts/install-deps.sh run

# The layers' include check, the durable-write check and the step-comment check first (seconds: an
# upward include, a file replaced by hand or a comment that is only a step number fails before the
# build), then a sanitizer build of everything, then every test with clang's syntax check of what
# `make fuzz` compiles beside them (GCC accepts code clang refuses); a failure of either fails the run.
# A JOBS given to make also caps the test processes; without it they run two per processor.
test: deps
	bash scripts/check-layers.sh
	bash scripts/check-durable-writes.sh
	bash scripts/check-step-comments.sh
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DFL_SANITIZE=ON -DFL_BUILD_TESTS=ON
	cmake --build $(BUILD_TEST) -j $(JOBS)
	$(if $(filter file,$(origin JOBS)),,JOBS=$(JOBS)) bash scripts/test-all.sh $(BUILD_TEST)

build: deps-run
	cmake -S . -B $(BUILD_RUN) -G Ninja -DCMAKE_BUILD_TYPE=Release -DFL_BUILD_TESTS=OFF
	cmake --build $(BUILD_RUN) -j $(JOBS)

# Installs, builds and starts the client.
run: build
	$(BUILD_RUN)/apps/FerrolockKeep

bench: deps
	cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DFL_BUILD_TESTS=OFF -DFL_BUILD_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFL_BUILD_TESTS=OFF -DFL_BUILD_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target fl_fuzz

clean:
	rm -rf build
