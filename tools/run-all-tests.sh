#!/usr/bin/env bash
# Everything CI runs: the format check, the native build with its tests, the AddressSanitizer and
# UndefinedBehaviorSanitizer build and the ThreadSanitizer build with their tests, the fuzz
# targets built with clang and run a few seconds each over their seed corpora, the served
# panel's page in chromium (tools/run-browser-test.sh), and both MinGW-w64 cross builds of the
# Windows programs with the check of their imports and their Windows Installer packages; the
# 64-bit ones then run under Wine (the start-up of Kelvra.exe, kelvra-ec with Kelvra.exe against
# the EC emulator driver, Kelvra.exe's button and brightness roads through the WMI double, the
# scenarios of both faces with the WMI and Core Audio doubles, the contract table of the operating-system boundary on the real
# Windows backend, the whole program end to end, and the package's install, upgrades and
# removal). JOBS sets the parallelism (default: all cores),
# BUILD_ROOT where the build directories go (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-packages.sh build-essential cmake ninja-build pkgconf libcairo2-dev fonts-liberation \
    libcpp-httplib-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev clang libclang-rt-dev \
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools clang-format wine64 xvfb \
    xauth xcompmgr imagemagick wixl msitools chromium nodejs osslsigncode openssl python3
# Debian's nodejs comes without npm; some builds of nodejs bring their own and refuse the package.
command -v npm >/dev/null || tools/install-packages.sh npm

echo "=== format check"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

jobs="${JOBS:-$(nproc)}"
build_root="${BUILD_ROOT:-build}"

for preset in native asan tsan; do
    echo "=== $preset: build and tests"
    cmake --preset "$preset" -B "$build_root/$preset"
    cmake --build "$build_root/$preset" -j"$jobs"
    ctest --test-dir "$build_root/$preset" --output-on-failure -j"$jobs"
done

echo "=== fuzz: every target over its seed corpus, then 5 s of fuzzing each"
JOBS="$jobs" BUILD_ROOT="$build_root" tools/run-fuzzers.sh 5

echo "=== the served panel's page in chromium"
tools/run-browser-test.sh "$build_root/native"

# The Windows programs and packages are signed with a test certificate made here (a day's
# validity, self-signed, for code signing), and CTest checks every signature against it.
signing="$build_root/signing"
mkdir -p "$signing"
if [ ! -s "$signing/cert.pem" ] || ! openssl x509 -checkend 3600 -noout -in "$signing/cert.pem"; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Kelvra test signing" \
        -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
        -keyout "$signing/key.pem" -out "$signing/cert.pem" 2>/dev/null
fi
signing="$(cd "$signing" && pwd)"

for preset in mingw-x86_64 mingw-i686; do
    echo "=== $preset: cross build, dist/, the programs' imports, their signatures and the package"
    cmake --preset "$preset" -B "$build_root/$preset" -DKELVRA_SIGN_CERT="$signing/cert.pem" \
        -DKELVRA_SIGN_KEY="$signing/key.pem"
    cmake --build "$build_root/$preset" -j"$jobs"
    ctest --test-dir "$build_root/$preset" --output-on-failure
done

echo "=== wine: the 64-bit Windows program's start-up"
tools/wine-smoke.sh "$build_root/mingw-x86_64/Kelvra.exe"

echo "=== wine: kelvra-ec and Kelvra.exe with the EC emulator driver"
tools/wine-ec.sh "$build_root/mingw-x86_64"

echo "=== wine: kelvra-trace captures Kelvra.exe's start-up; kelvra-settings reads a file"
tools/wine-trace.sh "$build_root/mingw-x86_64"

echo "=== wine: Kelvra.exe through the WMI double: a firmware Btn3 event and a Windows change"
tools/wine-wmi.sh "$build_root/mingw-x86_64"

echo "=== wine: the scenarios of both faces on Kelvra.exe with the EC emulator and both doubles"
tools/wine-scenarios.sh "$build_root/mingw-x86_64"

echo "=== wine: the contract table on the real Windows backend"
tools/wine-contract.sh "$build_root/mingw-x86_64/kelvra-contract.exe"

echo "=== wine: the 64-bit dist/ end to end"
tools/wine-e2e.sh "$build_root/mingw-x86_64"

echo "=== wine: the 64-bit Windows Installer package: install, upgrades, removal"
tools/wine-msi.sh "$build_root/mingw-x86_64"

echo "=== all builds and tests passed"
