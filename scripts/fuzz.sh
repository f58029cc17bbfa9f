#!/bin/bash
# Builds the libFuzzer targets of tests/fuzz with clang and runs each for
# FUZZ_SECONDS (up to JOBS at a time). Fails when any target finds a crash, a
# sanitizer report, a leak, a timeout or a failed check; the input that did it
# is kept in the build folder and its report is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
BUILD_FUZZ="${BUILD_FUZZ:-build-fuzz}"
JOBS="${JOBS:-$(nproc)}"
read -r -a TARGETS <<< "${FUZZ_TARGETS:-FuzzPresetReader FuzzStateChunkReader FuzzPointerMapReader FuzzSettingsReader}"
XML_TARGETS=" FuzzPresetReader FuzzPointerMapReader FuzzSettingsReader "

# The package that holds libFuzzer goes with this clang version.
cmake -S tests/fuzz -B "$BUILD_FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$BUILD_FUZZ" -j "$JOBS" --target "${TARGETS[@]}"

OUT="$(cd "$BUILD_FUZZ" && pwd)/run"
SOURCE="$PWD/tests/fuzz"

# The readers' files live in memory: the framework syncs every file it
# writes, which on a disk would make each run wait for it.
SCRATCH="$(mktemp -d /dev/shm/svi-fuzz.XXXXXX 2>/dev/null || mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT

# A leak is a finding like a crash.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:handle_abort=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_target() {
    local name="$1" work="$OUT/$1"
    local scratch="$SCRATCH/$name"
    rm -rf "$work/seeds" "$work/artifacts"
    mkdir -p "$work/corpus" "$work/artifacts" "$scratch"

    # Seeds made by the program's own writers, so they follow the format.
    if ! TMPDIR="$scratch" SVI_FUZZ_MAKE_SEEDS="$work/seeds" "$BUILD_FUZZ/$name" > "$work/seeds.log" 2>&1; then
        echo "$name: making the seeds failed"; cat "$work/seeds.log"; return 1
    fi

    local inputs=("$work/corpus" "$work/seeds") options=()
    [ -d "$SOURCE/seeds/$name" ] && inputs+=("$SOURCE/seeds/$name")
    if [[ "$XML_TARGETS" == *" $name "* ]]; then
        inputs+=("$SOURCE/seeds/xml")
        options+=(-dict="$SOURCE/xml.dict")
    fi

    # New inputs go to the first folder, which is kept between runs.
    if TMPDIR="$scratch" "$BUILD_FUZZ/$name" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -timeout=10 \
            -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${options[@]}" "${inputs[@]}" \
            > "$work/fuzz.log" 2>&1; then
        echo "$name: no findings ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/fuzz.log" | grep -o '[0-9]*$') runs in ${FUZZ_SECONDS} s)"
        return 0
    fi

    echo "==== $name found a problem; its report:"
    grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|INITED|RELOAD)' "$work/fuzz.log" | tail -n 120
    echo "==== the input is in $work/artifacts/:"
    ls -l "$work/artifacts/"
    return 1
}

# Reports are printed in order once all have ended.
mkdir -p "$OUT"
running=0
for name in "${TARGETS[@]}"; do
    rm -f "$OUT/$name.failed"
    if [ "$running" -ge "$JOBS" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    ( run_target "$name" > "$OUT/$name.summary" 2>&1 || touch "$OUT/$name.failed" ) &
    running=$((running + 1))
done
wait

failed=()
for name in "${TARGETS[@]}"; do
    cat "$OUT/$name.summary"
    if [ -e "$OUT/$name.failed" ]; then failed+=("$name"); fi
done

if [ "${#failed[@]}" -gt 0 ]; then
    echo "fuzzing found problems in: ${failed[*]}"
    exit 1
fi
echo "fuzzing: no findings in ${TARGETS[*]}"
