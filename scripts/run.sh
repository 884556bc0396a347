#!/usr/bin/env bash
# Sets up and builds, publishes a fresh sample release with its pictures, serves it on the
# assistant's default data URL, and starts the assistant against it. The pictures are fetched
# from the same local service (LANZHOU_IMAGE_MIRROR), so everything runs offline. Without a
# display it runs the smoke test instead and prints the path of the window's picture.
# The service is stopped again on exit. Extra arguments go to the assistant.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
bash "$ROOT/scripts/build.sh" --target lanzhou lanzhou-calibrate lanzhou-cli publish_release serve_release
BIN=$BUILD_DIR/bin
PORT=38471
URL=http://127.0.0.1:$PORT/

RELEASE=$BUILD_DIR/sample-release
rm -rf "$RELEASE"
"$BIN/publish_release" --out "$RELEASE"

"$BIN/serve_release" --root "$RELEASE" --port "$PORT" >/dev/null &
SERVICE=$!
trap 'kill $SERVICE 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    "$BIN/lanzhou-cli" bootstrap --data-url "$URL" --request-timeout 1 >/dev/null 2>&1 && break
    kill -0 $SERVICE 2>/dev/null || { echo "run: the local data service did not start" >&2; exit 1; }
    sleep 0.1
done

"$BIN/lanzhou" --self-test
export LANZHOU_IMAGE_MIRROR=$URL
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "run: 岚舟助手 is docked at the left edge of the screen; close it with its × button."
    "$BIN/lanzhou" --data-url "$URL" "$@"
else
    SHOT=$BUILD_DIR/smoke.png
    echo "run: no display here; running the smoke test instead (the window in a sample game state)."
    "$BIN/lanzhou" --smoke-test --data-url "$URL" --screenshot "$SHOT" "$@"
    echo "run: picture of the window: $SHOT"
fi
