#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (the "fuzz" preset) and runs each one over its
# seed corpus and then for SECONDS seconds (default 5) of fuzzing; with TARGET names, only those.
# New inputs go to a scratch corpus under the build directory, never into the tree; a crash, a
# sanitizer report, a failed property, a leak or an input slower than 25 s stops the script
# with the input's path. JOBS sets the build's parallelism (default: all cores), BUILD_ROOT where
# the build directory goes (default: build).
#
#   tools/run-fuzzers.sh                 every target, 5 s each
#   tools/run-fuzzers.sh 600 sim_script  one target for ten minutes
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-5}"
shift || true
jobs="${JOBS:-$(nproc)}"
build="${BUILD_ROOT:-build}/fuzz"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(profile_reader settings_readers text_to_number png_picture script_reader sim_script
        tool_args format_text request_guard panel_recording)
fi

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$jobs" --target kelvra_fuzzers

for target in "${targets[@]}"; do
    scratch="$build/fuzz-runs/$target"
    rm -rf "$scratch"
    mkdir -p "$scratch/corpus" "$scratch/artifacts"
    dictionary=()
    if [ -f "fuzz/dict/$target.dict" ]; then
        dictionary=(-dict="fuzz/dict/$target.dict")
    fi
    echo "=== fuzz: $target, the seed corpus and $seconds s"
    if ! "$build/fuzz/${target}_fuzzer" "${dictionary[@]}" -max_total_time="$seconds" \
        -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$scratch/artifacts/" "$scratch/corpus" "fuzz/corpus/$target" \
        >"$scratch/log" 2>&1; then
        tail -n 60 "$scratch/log"
        echo "fuzz: $target failed; the input: $(ls "$scratch/artifacts"/* 2>/dev/null)" >&2
        exit 1
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE' "$scratch/log" || true
done
echo "=== fuzz: every target ran clean"
