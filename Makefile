# make run   installs what is needed, builds and starts the standalone program
# make test  installs what is needed, builds everything and runs every test

BUILD ?= build
JOBS ?= $(shell nproc)
STANDALONE = $(BUILD)/SelvaranInterface_artefacts/Release/Standalone/SelvaranInterface

.PHONY: run test deps build clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target SelvaranInterface_Standalone

run: build
	$(STANDALONE)

test: deps
	./scripts/test-all.sh

clean:
	rm -rf $(BUILD) build-asan build32
