#!/bin/bash
# Builds every deliverable and test plug-in from scratch and runs every test:
# the headless engine tests, the plug-in tests under a virtual display, the
# sanitizer runs, the 32-bit build's tests under qemu and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS="${JOBS:-$(nproc)}"
BUILD="${BUILD:-build}"
BUILD_ASAN="${BUILD_ASAN:-build-asan}"
BUILD_TSAN="${BUILD_TSAN:-build-tsan}"
BUILD32="${BUILD32:-build32}"
BUILD_FUZZ="${BUILD_FUZZ:-build-fuzz}"
SVI_I386="${SVI_I386:-1}"
XVFB=(xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp")

# Tests never see the user's settings or display of the machine they run on
# (each test process also makes a HOME of its own, in TMPDIR).
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
# Temporary files of the tests, those a crashed test leaves included, go
# with the run.
export TMPDIR="$HOME/tmp"
mkdir -p "$TMPDIR"

# This run installed the packages: a test that misses one of Debian's
# plug-ins fails instead of skipping.
export SVI_MAKE_TEST=1

step() { echo; echo "==== $* ===="; }

step "64-bit build: standalone, VST3, test plug-ins, tests"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j "$JOBS"

step "engine and standalone tests (no display)"
(cd "$BUILD" && env -u DISPLAY ctest -L 'engine|standalone' --output-on-failure -j "$JOBS")

step "plug-in and user-interface tests (virtual display)"
(cd "$BUILD" && "${XVFB[@]}" ctest -L 'host|ui' --output-on-failure -j "$JOBS")

step "AddressSanitizer build: engine tests, the stress test with real plug-ins, the interface tests and our VST3's editor"
# One sanitizer build for every suite that runs under it: the tests, and the
# VST3 bundle that the own-editor test loads is this build's too (the wrapper
# links the same shared code, so the framework is compiled once here). The
# test plug-ins of the 64-bit build are loaded as they are.
FIXTURES="$PWD/$BUILD/fixture-bundles"
mkdir -p "$FIXTURES"
for name in SviTestSynth SviTestEffect; do
    ln -sfn "$PWD/$BUILD/tests/fixtures/${name}_artefacts/Release/VST3/$name.vst3" "$FIXTURES/$name.vst3"
done
ln -sfn "$PWD/$BUILD/tests/fixtures/SviTestShell/SviTestShell.so" "$FIXTURES/SviTestShell.so"
cmake -S . -B "$BUILD_ASAN" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSVI_SANITIZE=address \
      -DSVI_BUILD_FIXTURES=OFF \
      -DSVI_FIXTURE_DIR="$FIXTURES"
cmake --build "$BUILD_ASAN" -j "$JOBS" --target svi_engine_tests svi_standalone_tests svi_host_tests svi_ui_tests SelvaranInterface_VST3
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
(cd "$BUILD_ASAN" && env -u DISPLAY ctest -L 'engine|standalone' --output-on-failure -j "$JOBS")
(cd "$BUILD_ASAN" && "${XVFB[@]}" ctest -R '^HostStress|^OwnVst3EditorOnScreen\.' --output-on-failure)
(cd "$BUILD_ASAN" && "${XVFB[@]}" ctest -L ui --output-on-failure -j "$JOBS")
unset ASAN_OPTIONS LSAN_OPTIONS

step "ThreadSanitizer build: engine tests"
# Fake instances only; the tests whose faults jump out of a signal handler
# are left out of this build (tests/CMakeLists.txt). Any report fails.
cmake -S . -B "$BUILD_TSAN" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSVI_SANITIZE=thread \
      -DSVI_BUILD_VST3=OFF -DSVI_BUILD_FIXTURES=OFF
cmake --build "$BUILD_TSAN" -j "$JOBS" --target svi_engine_tests svi_standalone_tests
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
(cd "$BUILD_TSAN" && env -u DISPLAY ctest -L 'engine|standalone' --output-on-failure -j "$JOBS")
unset TSAN_OPTIONS

if [ "$SVI_I386" = 1 ]; then
    step "32-bit build: SelvaranInterface32 and the engine tests under qemu"
    cmake -S . -B "$BUILD32" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake
    cmake --build "$BUILD32" -j "$JOBS"
    file "$BUILD32/SelvaranInterface_artefacts/Release/Standalone/SelvaranInterface32" | grep -q "ELF 32-bit" \
        || { echo "SelvaranInterface32 is not a 32-bit program"; exit 1; }
    (cd "$BUILD32" && env -u DISPLAY ctest -L 'engine|standalone' --output-on-failure -j "$JOBS")
    (cd "$BUILD32" && "${XVFB[@]}" ctest -L program32 --output-on-failure)
fi

step "fuzz targets (clang, libFuzzer): each reader of outside input for 30 s"
BUILD_FUZZ="$BUILD_FUZZ" FUZZ_SECONDS=30 JOBS="$JOBS" ./scripts/fuzz.sh

step "all tests passed"
