#!/bin/bash
# Builds every deliverable and test plug-in from scratch and runs every test:
# the headless engine tests, the plug-in tests under a virtual display, the
# sanitizer runs, the 32-bit build's tests under qemu and the fuzz targets.
#
# After the 64-bit build, the other builds run one after another in the
# background, at a lower priority, while the tests of the builds already
# made run in front: the on-screen tests mostly wait for windows, and the
# builds take what they leave of the processors.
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
# Temporary files of the tests, those a crashed test leaves included, go
# with the run.
export TMPDIR="$HOME/tmp"
mkdir -p "$TMPDIR"
LOGS="$HOME/logs"
mkdir -p "$LOGS"

BUILDER=""
cleanup() {
    if [ -n "$BUILDER" ]; then kill -- "-$BUILDER" 2>/dev/null || true; fi
    rm -rf "$HOME"
}
trap cleanup EXIT

# This run installed the packages: a test that misses one of Debian's
# plug-ins fails instead of skipping.
export SVI_MAKE_TEST=1

# Each stage says when it starts, counted from the run's start: where a
# slow run's time went.
START=$(date +%s)
elapsed() { echo "$(( $(date +%s) - START )) s"; }
step() { echo; echo "==== $* ==== (at $(elapsed))"; }

step "source checks"
./scripts/check-xml-parsing.sh
./scripts/check-clipboard-tests.sh
./scripts/check-folder-includes.sh
./scripts/check-file-lengths.sh
./scripts/check-view-includes.sh
./scripts/test-source-checks.sh

step "64-bit build: standalone, VST3, test plug-ins, tests"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j "$JOBS"

# The sanitizer builds load the test plug-ins of the 64-bit build as they are.
FIXTURES="$PWD/$BUILD/fixture-bundles"
mkdir -p "$FIXTURES"
for name in SviTestSynth SviTestEffect; do
    ln -sfn "$PWD/$BUILD/tests/fixtures/${name}_artefacts/Release/VST3/$name.vst3" "$FIXTURES/$name.vst3"
done
ln -sfn "$PWD/$BUILD/tests/fixtures/SviTestShell/SviTestShell.so" "$FIXTURES/SviTestShell.so"

# The other builds, in the order their tests are run; each leaves a mark
# when it is done (or failed).
build_asan() {
    # One sanitizer build for every suite that runs under it: the tests, and
    # the VST3 bundle that the own-editor test loads is this build's too.
    cmake -S . -B "$BUILD_ASAN" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSVI_SANITIZE=address \
          -DSVI_BUILD_FIXTURES=OFF -DSVI_FIXTURE_DIR="$FIXTURES"
    cmake --build "$BUILD_ASAN" -j "$JOBS" --target svi_engine_tests svi_standalone_tests svi_host_tests svi_ui_tests SelvaranInterface_VST3
}
build_tsan() {
    # Fake instances only: no plug-ins or VST3 bundle in this build.
    cmake -S . -B "$BUILD_TSAN" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSVI_SANITIZE=thread \
          -DSVI_BUILD_VST3=OFF -DSVI_BUILD_FIXTURES=OFF
    cmake --build "$BUILD_TSAN" -j "$JOBS" --target svi_engine_tests svi_standalone_tests
}
build_32() {
    cmake -S . -B "$BUILD32" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake
    cmake --build "$BUILD32" -j "$JOBS" --target SelvaranInterface_Standalone svi_engine_tests svi_standalone_tests svi_program32_tests
}
build_fuzz() {
    cmake -S tests/fuzz -B "$BUILD_FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
    cmake --build "$BUILD_FUZZ" -j "$JOBS" --target FuzzPresetReader FuzzStateChunkReader FuzzPointerMapReader FuzzSettingsReader
}

BUILDS=(asan tsan)
if [ "$SVI_I386" = 1 ]; then BUILDS+=(32); fi
BUILDS+=(fuzz)

set -m
(
    for name in "${BUILDS[@]}"; do
        echo "the $name build started at $(elapsed)" >> "$LOGS/build-times"
        if "build_$name" > "$LOGS/build-$name.log" 2>&1; then
            echo "the $name build ended at $(elapsed)" >> "$LOGS/build-times"
            touch "$LOGS/$name.built"
        else
            touch "$LOGS/$name.failed"
            exit 1
        fi
    done
) &
BUILDER=$!
set +m
renice -n 15 -g "$BUILDER" > /dev/null 2>&1 || renice -n 15 -p "$BUILDER" > /dev/null

# Waits for a background build and prints its log's end.
await_build() {
    local name="$1"
    while [ ! -e "$LOGS/$name.built" ] && [ ! -e "$LOGS/$name.failed" ]; do sleep 5; done
    if [ -e "$LOGS/$name.failed" ]; then
        echo "the $name build failed:"
        tail -n 80 "$LOGS/build-$name.log"
        exit 1
    fi
    tail -n 3 "$LOGS/build-$name.log"
}

step "engine and standalone tests (no display)"
(cd "$BUILD" && env -u DISPLAY ctest -L 'engine|standalone' --output-on-failure -j "$JOBS")

step "plug-in, user-interface and program tests (virtual display)"
(cd "$BUILD" && "${XVFB[@]}" ctest -L 'host|ui' --output-on-failure -j "$JOBS")

step "AddressSanitizer build: engine tests, the stress test with real plug-ins, the interface tests and our VST3's editor"
await_build asan
# The leak check's tracking of dynamic thread-local storage misreads what a
# plug-in library, loaded and unloaded again, leaves there (a range of
# 4 GB at address 0x7e9), and its tracer then crashes at the process's end:
# leave __tls_get_addr alone.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
(cd "$BUILD_ASAN" && env -u DISPLAY ctest -L 'engine|standalone' --output-on-failure -j "$JOBS")
(cd "$BUILD_ASAN" && "${XVFB[@]}" ctest -R '^HostStress|^OwnVst3EditorOnScreen\.' --output-on-failure)
(cd "$BUILD_ASAN" && "${XVFB[@]}" ctest -L ui --output-on-failure -j "$JOBS")
unset ASAN_OPTIONS LSAN_OPTIONS

step "ThreadSanitizer build: engine tests"
# The tests whose faults jump out of a signal handler are left out of this
# build (tests/CMakeLists.txt). Any report fails.
await_build tsan
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
(cd "$BUILD_TSAN" && env -u DISPLAY ctest -L 'engine|standalone' --output-on-failure -j "$JOBS")
unset TSAN_OPTIONS

if [ "$SVI_I386" = 1 ]; then
    step "32-bit build: SelvaranInterface32 and the engine tests under qemu"
    await_build 32
    file "$BUILD32/SelvaranInterface_artefacts/Release/Standalone/SelvaranInterface32" | grep -q "ELF 32-bit" \
        || { echo "SelvaranInterface32 is not a 32-bit program"; exit 1; }
    (cd "$BUILD32" && env -u DISPLAY ctest -L 'engine|standalone' --output-on-failure -j "$JOBS")
    (cd "$BUILD32" && "${XVFB[@]}" ctest -L program32 --output-on-failure)
fi

step "fuzz targets (clang, libFuzzer): each reader of outside input for 30 s"
await_build fuzz
wait "$BUILDER"
BUILDER=""
BUILD_FUZZ="$BUILD_FUZZ" FUZZ_SECONDS=30 JOBS="$JOBS" ./scripts/fuzz.sh

cat "$LOGS/build-times"
step "all tests passed"
