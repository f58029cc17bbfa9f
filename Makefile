# make run   installs what is needed, builds and starts the standalone program
# make test  installs what is needed, builds everything and runs every test
# make fuzz  installs what is needed, builds the fuzz targets and runs each for FUZZ_SECONDS
# make bench installs what is needed, builds the engine benchmark and runs it (BENCH_ARGS go to it)

BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
STANDALONE = $(BUILD)/SelvaranInterface_artefacts/Release/Standalone/SelvaranInterface

.PHONY: run test fuzz bench deps build clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target SelvaranInterface_Standalone

run: build
	$(STANDALONE)

test: deps
	./scripts/test-all.sh

fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) ./scripts/fuzz.sh

bench: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSVI_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS) --target svi_bench
	$(BUILD)/bench/svi_bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) build-asan build-tsan build32 build-fuzz
