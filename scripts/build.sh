#!/usr/bin/env bash
# Configures and builds everything in build/ (BUILD_DIR overrides), after set-up.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
bash "$ROOT/scripts/setup.sh"
# LANZHOU_CCACHE=1: compile through ccache (the set-up installs it), for repeated builds from
# clean folders. Off by default: a cold cache only adds its own preprocessing to a fresh build.
LAUNCHER=()
if [ "${LANZHOU_CCACHE:-0}" = 1 ] && command -v ccache >/dev/null; then
    LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# LANZHOU_REQUIRE_ALL_TESTS=ON (scripts/test.sh sets it): skipped or missing tests fail.
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
    -DLANZHOU_REQUIRE_ALL_TESTS=${LANZHOU_REQUIRE_ALL_TESTS:-OFF} "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" "$@"
