#!/usr/bin/env bash
# Sets up, builds, and runs every test (unit, integration, gui, e2e, and the Windows layer under
# Wine) under a virtual X display.
# Extra arguments go to ctest (for example: -L unit, -R Ocr).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
bash "$ROOT/scripts/build.sh"
cd "$BUILD_DIR"
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset +extension MIT-SHM" \
    ctest --output-on-failure -j "${JOBS:-$(nproc)}" "$@"
