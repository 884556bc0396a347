#!/usr/bin/env bash
# Sets up, builds, and runs every test (unit, integration, gui, e2e, and the Windows layer under
# Wine) under a virtual X display.
# Extra arguments go to ctest (for example: -L unit, -R Ocr). LANZHOU_SANITIZERS=1 adds the
# sanitizer and fuzzing pass of scripts/sanitizers.sh.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
# Here a skipped test fails, and so does a suite without tests: nothing passes by being left out.
export LANZHOU_REQUIRE_ALL_TESTS=ON
bash "$ROOT/scripts/build.sh"
status=0
(cd "$BUILD_DIR" && xvfb-run -a -s "-screen 0 1920x1080x24 -noreset +extension MIT-SHM" \
    ctest --output-on-failure --no-tests=error -j "${JOBS:-$(nproc)}" "$@") || status=1
# LANZHOU_SANITIZERS=1: then the whole suite again under the sanitizers, and the fuzz targets.
if [ "${LANZHOU_SANITIZERS:-0}" = 1 ]; then
    bash "$ROOT/scripts/sanitizers.sh" "$@" || status=1
fi
exit $status
