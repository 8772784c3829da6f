#!/usr/bin/env bash
# Builds kelvra-sim and runs its built-in demo scenario on the simulated panel.
# Arguments are passed to kelvra-sim (for example a scenario file, or --settings FILE);
# --serve without an address serves the panel's page on http://127.0.0.1:8080/.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-packages.sh build-essential cmake ninja-build pkgconf libcairo2-dev fonts-liberation \
    libcpp-httplib-dev nlohmann-json3-dev

build_dir="${BUILD_ROOT:-build}/demo"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
cmake --build "$build_dir" --target kelvra-sim -j"${JOBS:-$(nproc)}"
arguments=("$@")
for i in "${!arguments[@]}"; do
    next="${arguments[$((i + 1))]:-}"
    if [ "${arguments[$i]}" = --serve ] && ! [[ "$next" =~ ^([0-9.]+:)?[0-9]+$ ]]; then
        arguments=("${arguments[@]:0:$((i + 1))}" 127.0.0.1:8080 "${arguments[@]:$((i + 1))}")
        break
    fi
done
"$build_dir/kelvra-sim" "${arguments[@]}"
