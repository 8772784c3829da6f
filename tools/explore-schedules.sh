#!/usr/bin/env bash
# Runs the controller's and the OSD's tests (lifecycle, notifications, the teardown table, the
# OSD presentation, the soak) once per schedule seed and reports the seeds that failed; each
# replays with KELVRA_SCHEDULE_SEED=N. Builds the native preset first.
#   tools/explore-schedules.sh SEEDS [FIRST]   (FIRST defaults to 1)
# BUILD_DIR picks another build (default build/native, e.g. build/tsan).
set -euo pipefail
cd "$(dirname "$0")/.."

seeds="${1:?usage: tools/explore-schedules.sh SEEDS [FIRST]}"
first="${2:-1}"
build="${BUILD_DIR:-build/native}"
filter='*Controller*:*Osd*:*RunModeOutcome*'

if [ ! -d "$build" ]; then
    cmake --preset native -B "$build"
fi
cmake --build "$build" --target kelvra_tests >/dev/null

failed=()
started=$(date +%s)
for ((seed = first; seed < first + seeds; ++seed)); do
    if ! KELVRA_SCHEDULE_SEED=$seed timeout 600 "$build/kelvra_tests" --gtest_filter="$filter" \
            --gtest_brief=1 >"$build/schedule-seed-$seed.log" 2>&1; then
        failed+=("$seed")
        echo "seed $seed failed: $build/schedule-seed-$seed.log"
    else
        rm -f "$build/schedule-seed-$seed.log"
    fi
done
echo "schedule seeds $first to $((first + seeds - 1)): ${#failed[@]} of $seeds failed" \
     "in $(( $(date +%s) - started )) s${failed:+ (${failed[*]})}"
[ "${#failed[@]}" -eq 0 ]
