#!/usr/bin/env bash
# Builds the demonstration client and renders its main window and about box
# offscreen to PNG files in build/screenshots: main.png, about.png and
# main-log.png, the main window with a few log entries (or
# into the directory given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
cmake --preset tlvnlib >/dev/null
cmake --build build --target democlient
QT_QPA_PLATFORM=offscreen ./build/demo/democlient --screenshot "$out"
echo "Wrote $out/main.png, $out/main-log.png and $out/about.png"
