#!/usr/bin/env bash
# The README's screenshots of the served page: runs the browser test, which takes them at
# 800x600, 1400x900 and 2560x1440, and stores them as docs/served-panel-WxH.png with their colours
# reduced by pngquant (a few tens of kilobytes each instead of hundreds).
#   tools/page-screenshots.sh build/native
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:?usage: tools/page-screenshots.sh BUILD_DIR}"

tools/install-packages.sh pngquant
tools/run-browser-test.sh "$build_dir"
for size in 800x600 1400x900 2560x1440; do
    pngquant --force --strip --quality 70-95 --output "docs/served-panel-$size.png" \
        "$build_dir/browser/served-panel-$size.png"
done
