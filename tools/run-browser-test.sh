#!/usr/bin/env bash
# The served panel's page in Debian's chromium (tests/browser): installs puppeteer-core as pinned
# in tests/browser/package-lock.json, then runs the node tests against kelvra-sim of the build.
# Leaves the page's screenshot, the recorded scenario and the measured figures in BUILD_DIR/browser.
#   tools/run-browser-test.sh build/native
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="$(cd "${1:?usage: tools/run-browser-test.sh BUILD_DIR}" && pwd)"

cd tests/browser
npm ci --no-audit --no-fund --ignore-scripts
KELVRA_SIM="$build_dir/kelvra-sim" KELVRA_OUT="$build_dir/browser" \
    timeout 300 node --test served_panel.test.mjs
