#!/usr/bin/env bash
# Sets up and builds, publishes a fresh sample release, starts the local data service on the
# assistant's default data URL, and runs the assistant's self-test and a start-up query
# against that service. The service is stopped again on exit.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
bash "$ROOT/scripts/build.sh" --target lanzhou lanzhou-cli publish_release serve_release
BIN=$BUILD_DIR/bin

RELEASE=$BUILD_DIR/sample-release
rm -rf "$RELEASE"
"$BIN/publish_release" --out "$RELEASE"

"$BIN/serve_release" --root "$RELEASE" &
SERVICE=$!
trap 'kill $SERVICE 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    "$BIN/lanzhou-cli" bootstrap --request-timeout 1 >/dev/null 2>&1 && break
    kill -0 $SERVICE 2>/dev/null || { echo "run: the local data service did not start" >&2; exit 1; }
    sleep 0.1
done

"$BIN/lanzhou" --self-test "$@"
"$BIN/lanzhou-cli" bootstrap > "$BUILD_DIR/bootstrap.json"
/usr/bin/python3 - "$BUILD_DIR/bootstrap.json" <<'PY'
import json, sys
record = json.load(open(sys.argv[1], encoding="utf-8"))
print(f"release {record['patch']} (model {record['model_version']}) from {record['data_url']}: "
      f"{len(record['champions'])} champions; best five:")
for entry in record["champions"][:5]:
    champion = entry.get("champion") or {}
    rate = entry.get("posterior_win_rate")
    print(f"  {champion.get('name', entry.get('champion_id'))} {champion.get('title', '')}: "
          + (f"{rate * 100:.1f}%" if isinstance(rate, (int, float)) else "—"))
print(f"full start-up record: {sys.argv[1]}")
PY
