#!/usr/bin/env bash
# Sets up, builds and runs the assistant. Until the main window exists, its main job here is
# the self-test of the delivered resources, Qt, ONNX Runtime and the OCR model.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
bash "$ROOT/scripts/build.sh" --target lanzhou
exec "$BUILD_DIR/bin/lanzhou" --self-test "$@"
