#!/usr/bin/env bash
# Builds kelvra-sim and runs its built-in demo scenario on the simulated panel.
# Arguments are passed to kelvra-sim (for example a scenario file, or --settings FILE).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-packages.sh build-essential cmake ninja-build pkgconf libcairo2-dev fonts-liberation

build_dir="${BUILD_ROOT:-build}/demo"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
cmake --build "$build_dir" --target kelvra-sim -j"${JOBS:-$(nproc)}"
"$build_dir/kelvra-sim" "$@"
