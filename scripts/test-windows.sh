#!/usr/bin/env bash
# The players' download under Wine on a virtual X display: installs it silently into a fresh
# Wine prefix whose user has a Chinese name, runs the installed programs against the Linux
# build's local data service and League client double, and uninstalls it. Each step prints
# PASS or FAIL with its reason; the exit status is 1 when any step failed.
#
# Needs scripts/build-windows.sh (the installer) and the Linux build (scripts/build.sh: the data
# service, the sample release, the client double, the screen generator and the Linux assistant
# for the reference picture). Pictures and logs stay in build-windows/wine-test/ for a person to
# look at.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${WINDOWS_BUILD_DIR:-$ROOT/build-windows}
LINUX=${BUILD_DIR:-$ROOT/build}
OUT=$BUILD/wine-test
WINE=${WINE:-/usr/lib/wine/wine64}
PORT=38471
# Debian's Python, which has python3-pil (another python3 may come first on PATH).
PYTHON=/usr/bin/python3

# Under a virtual display of its own, unless one is given.
if [ -z "${DISPLAY:-}" ] && [ -z "${LANZHOU_TEST_WINDOWS_INNER:-}" ]; then
    export LANZHOU_TEST_WINDOWS_INNER=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
fi

failures=0
# Every Wine step has a time limit of its own: a hang fails that step, and the next one runs.
# Exit status 124 means the limit was reached (the program was then killed).
limit() { local seconds=$1; shift; timeout --kill-after=10 "$seconds" "$@"; }
said() { [ "$1" = 124 ] && printf 'timed out (status 124)' || printf 'status %s' "$1"; }
pass() { printf 'PASS  %s\n' "$1"; }
fail() { printf 'FAIL  %s: %s\n' "$1" "$2"; failures=$((failures + 1)); }
die() { printf 'error: %s\n' "$*" >&2; exit 2; }
windows_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

installer=$(ls "$BUILD"/packages/lanzhou-*-windows-x64-setup.exe 2>/dev/null | head -1)
[ -n "$installer" ] || die "no installer under $BUILD/packages: run scripts/build-windows.sh"
for program in publish_release serve_release lanzhou league_client_double make_augment_screen; do
    [ -x "$LINUX/bin/$program" ] || die "no $LINUX/bin/$program: run scripts/build.sh"
done
for tool in xwininfo import $PYTHON; do command -v "$tool" >/dev/null || die "$tool is needed (x11-utils, imagemagick, python3-pil)"; done

rm -rf "$OUT"
mkdir -p "$OUT"
export WINEPREFIX=$OUT/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
# A Chinese user name: the per-user installation folder then needs Unicode paths throughout.
export USER=岚舟玩家 LOGNAME=岚舟玩家
limit 300 "$WINE" wineboot -i >"$OUT/wineboot.log" 2>&1
profile=$(ls -d "$WINEPREFIX/drive_c/users/"*/ 2>/dev/null | grep -v '/Public/' | head -1)
profile=${profile%/}
install_dir="$profile/AppData/Local/Programs/岚舟助手"
install_win="C:\\users\\$(basename "$profile")\\AppData\\Local\\Programs\\岚舟助手"
cleanup() {
    [ -n "${service_pid:-}" ] && kill "$service_pid" 2>/dev/null
    [ -n "${double_pid:-}" ] && { exec {double_in}>&- 2>/dev/null; kill "$double_pid" 2>/dev/null; }
    /usr/lib/wine/wineserver -k 2>/dev/null
}
trap cleanup EXIT

# ---- install ------------------------------------------------------------------------------
limit 300 "$WINE" "$installer" /S >"$OUT/install.log" 2>&1
status=$?
if [ $status -eq 0 ] && [ -f "$install_dir/lanzhou.exe" ] && [ -f "$install_dir/uninstall.exe" ] &&
   [ -f "$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/岚舟助手.lnk" ]; then
    pass "silent install into $install_win ($(find "$install_dir" -type f | wc -l) files, Start-menu entry)"
else
    fail "silent install" "$(said $status); $(ls "$install_dir" 2>&1 | head -3 | tr '\n' ' ')"
fi

# ---- self-test ----------------------------------------------------------------------------
limit 120 "$WINE" "$install_dir/lanzhou.exe" --self-test >"$OUT/self-test.out" 2>"$OUT/self-test.err"
status=$?
if [ $status -eq 0 ] && grep -q 'self-test: OK' "$OUT/self-test.out"; then
    pass "lanzhou.exe --self-test: $(tr -d '\r' <"$OUT/self-test.out")"
else
    fail "lanzhou.exe --self-test" "$(said $status): $(tr -d '\r' <"$OUT/self-test.err" | tail -3)"
fi
# Without the Visual C++ runtime ONNX Runtime cannot load: the assistant says what to install.
WINEDLLOVERRIDES="mscoree,mshtml=;vcruntime140_1=" limit 120 "$WINE" "$install_dir/lanzhou.exe" --self-test \
    >"$OUT/self-test-no-vcrt.out" 2>"$OUT/self-test-no-vcrt.err"
status=$?
if [ $status -ne 0 ] && grep -q '缺少 Microsoft Visual C++ 运行库（VCRUNTIME140_1.dll）' "$OUT/self-test-no-vcrt.err" &&
   grep -q 'vc_redist.x64.exe' "$OUT/self-test-no-vcrt.err"; then
    pass "without the Visual C++ runtime: $(tr -d '\r' <"$OUT/self-test-no-vcrt.err" | head -1)"
else
    fail "without the Visual C++ runtime" "$(said $status): $(tr -d '\r' <"$OUT/self-test-no-vcrt.err" | tail -2)"
fi

# ---- the local data service (Linux side) -----------------------------------------------------
"$LINUX/bin/publish_release" --out "$OUT/release" >"$OUT/publish.log" 2>&1 || die "publish_release failed"
"$LINUX/bin/serve_release" --root "$OUT/release" --port $PORT >"$OUT/serve.log" 2>&1 &
service_pid=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$PORT/current.json" >/dev/null && break; sleep 0.2; done
export LANZHOU_IMAGE_MIRROR=http://127.0.0.1:$PORT/

# ---- smoke picture, beside the Linux build's ------------------------------------------------
QT_QPA_PLATFORM=offscreen "$LINUX/bin/lanzhou" --smoke-test --screenshot "$OUT/smoke-linux.png" >"$OUT/smoke-linux.log" 2>&1
/usr/bin/time -f '%M %e %U %S' -o "$OUT/smoke-wine.time" \
    timeout --kill-after=10 120 "$WINE" "$install_dir/lanzhou.exe" --smoke-test --screenshot "$(windows_path "$OUT/smoke-wine.png")" \
    >"$OUT/smoke-wine.out" 2>"$OUT/smoke-wine.err"
status=$?
if [ $status -ne 0 ] || ! grep -q 'smoke test: OK' "$OUT/smoke-wine.out"; then
    fail "lanzhou.exe --smoke-test" "$(said $status): $(tr -d '\r' <"$OUT/smoke-wine.err" | tail -3)"
elif verdict=$($PYTHON "$ROOT/scripts/windows/compare_smoke.py" "$OUT/smoke-linux.png" "$OUT/smoke-wine.png"); then
    read -r rss seconds user system <"$OUT/smoke-wine.time"
    pass "smoke picture: $verdict; $OUT/smoke-wine.png beside smoke-linux.png (peak RSS $((rss / 1024)) MiB, ${seconds} s, CPU ${user}+${system} s)"
else
    fail "smoke picture" "$verdict"
fi

# ---- OCR on a rendered augment screen --------------------------------------------------------
# Three augments the served release has statistics for, drawn on a 1920 x 1080 augment screen.
mapfile -t titles < <($PYTHON -c '
import glob, gzip, json, sys
folder = glob.glob(sys.argv[1] + "/releases/*/augments")[0]
observed = {row["augment_id"] for row in json.load(gzip.open(folder + "/index.json.gz"))["values_any"]}
names = [a["name"] for a in json.load(gzip.open(folder + "/catalog.json.gz"))["values"] if a["id"] in observed]
for index in (3, 57, 120):
    print(names[index])' "$OUT/release")
"$LINUX/bin/make_augment_screen" "$OUT/screens" 7 "${titles[@]}" >"$OUT/screens.txt" 2>"$OUT/screens.err"
expected=$(head -1 "$OUT/screens.txt")
limit 180 "$WINE" "$install_dir/lanzhou-cli.exe" analyze-frame "$(windows_path "$OUT/screens/augment_1920x1080.png")" \
    >"$OUT/analyze-frame.json" 2>"$OUT/analyze-frame.err"
read_names=$($PYTHON -c '
import json, sys
result = json.load(open(sys.argv[1], encoding="utf-8"))
print(" | ".join(a.get("name") or "?" for a in result.get("augments", [])))' "$OUT/analyze-frame.json" 2>&1)
if [ "$read_names" = "$expected" ]; then
    pass "lanzhou-cli.exe analyze-frame read: $read_names"
else
    fail "lanzhou-cli.exe analyze-frame" "read '$read_names', shown '$expected' ($(tr -d '\r' <"$OUT/analyze-frame.err" | tail -2))"
fi

# ---- the normal run against the League client double over HTTPS ----------------------------
mkdir -p "$OUT/league"
# A champion the release has, picked in the double's champion select.
champion=$(ls "$OUT"/release/releases/*/champions | head -1)
champion=${champion%%.*}
# The double runs until its standard input closes: a pipe this script holds open.
mkfifo "$OUT/league-input"
"$LINUX/bin/league_client_double" "$OUT/league" "$champion" <"$OUT/league-input" >"$OUT/league-requests.log" 2>&1 &
double_pid=$!
exec {double_in}>"$OUT/league-input"
for _ in $(seq 50); do [ -f "$OUT/league/lockfile" ] && break; sleep 0.2; done
export LCU_LOCKFILE
LCU_LOCKFILE=$(windows_path "$OUT/league/lockfile")
# The strip shows centred first, then docks at the left edge once the release is loaded: waits
# up to 60 s for that (and, with an argument, for the client double to be read), setting
# strip_x, strip_size and connected.
wait_for_strip() {
    strip_x="" strip_size="" connected=""
    for _ in $(seq 120); do
        sleep 0.5
        geometry=$(xwininfo -root -tree 2>/dev/null | grep -F '"岚舟助手"' | grep -v ' 1x1+' | head -1)
        if [[ "$geometry" =~ \ ([0-9]+x[0-9]+)\+-?[0-9]+\+-?[0-9]+\ +\+(-?[0-9]+)\+(-?[0-9]+) ]]; then
            strip_size=${BASH_REMATCH[1]} strip_x=${BASH_REMATCH[2]}
        fi
        grep -q 'gameflow-phase authorized' "$OUT/league-requests.log" &&
            grep -q 'champ-select/v1/session authorized' "$OUT/league-requests.log" && connected=yes
        [ -n "${1:-}" ] && [ -z "$connected" ] && continue
        [ -n "$strip_x" ] && [ "$strip_x" -le 16 ] && return 0
    done
    return 1
}
# Closes the assistant as the system does at a player's request (WM_CLOSE, as its × button
# does) and waits up to 30 s for the process PID to end; killed after that, status 1.
quit_assistant() {
    local pid=$1
    "$WINE" taskkill /im lanzhou.exe >/dev/null 2>&1
    for _ in $(seq 60); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.5; done
    "$WINE" taskkill /f /im lanzhou.exe >/dev/null 2>&1
    kill "$pid" 2>/dev/null
    return 1
}

"$WINE" "$install_dir/lanzhou.exe" >"$OUT/normal-run.out" 2>"$OUT/normal-run.err" &
normal_pid=$!
wait_for_strip client
sleep 2
import -window root "$OUT/normal-run.png" 2>/dev/null
if [ -n "$connected" ] && [ -n "$strip_x" ] && [ "$strip_x" -le 16 ]; then
    pass "normal run: the strip ($strip_size) docked at x=$strip_x; phase and champion select read over HTTPS with authorization; $OUT/normal-run.png"
else
    fail "normal run" "strip ${strip_size:-not found} at x=${strip_x:-?}; requests: $(grep -c . "$OUT/league-requests.log") ($(tr -d '\r' <"$OUT/normal-run.err" | tail -2))"
fi
if quit_assistant "$normal_pid"; then
    pass "normal run: closed like the × button, the process ended"
else
    fail "normal run" "closed like the × button, the process did not end within 30 s"
fi

# ---- every start ends -----------------------------------------------------------------------
# The smoke test and a normal start-and-quit, 20 times each, with both cores kept busy: a
# program that does not exit holds its files and its place in the task list.
busy=()
for _ in 1 2; do (while :; do :; done) & busy+=($!); done
smoke_hung=0 normal_hung=0
for round in $(seq 20); do
    limit 90 "$WINE" "$install_dir/lanzhou.exe" --smoke-test >"$OUT/exit-smoke.out" 2>"$OUT/exit-smoke.err"
    status=$?
    if [ $status -ne 0 ]; then smoke_hung=$((smoke_hung + 1)); echo "smoke test round $round: $(said $status)" >>"$OUT/exit.log"; fi
    "$WINE" "$install_dir/lanzhou.exe" >"$OUT/exit-normal.out" 2>"$OUT/exit-normal.err" &
    pid=$!
    if ! wait_for_strip || ! quit_assistant "$pid"; then
        normal_hung=$((normal_hung + 1)); echo "normal run round $round: did not dock or did not end" >>"$OUT/exit.log"
    fi
    wait "$pid" 2>/dev/null
done
kill "${busy[@]}" 2>/dev/null
if [ $smoke_hung -eq 0 ] && [ $normal_hung -eq 0 ]; then
    pass "every start ends: 20 smoke tests and 20 normal starts closed by the system, both cores busy"
else
    fail "every start ends" "$smoke_hung smoke test(s) and $normal_hung normal start(s) did not end ($OUT/exit.log)"
fi

# ---- a whole game under Wine ------------------------------------------------------------------
# Every round at four display scalings, two game sizes, windowed and borderless, and on a
# second monitor: scripts/windows/simulated_game.py, with its own virtual displays
# (LANZHOU_WINE_GAME_ONLY=TEXT,TEXT plays only the configurations whose names contain one).
limit 3600 $PYTHON "$ROOT/scripts/windows/simulated_game.py" --install "$install_dir" --prefix "$WINEPREFIX" \
    --linux "$LINUX" --release "$OUT/release" --mirror "$LANZHOU_IMAGE_MIRROR" --out "$OUT/game" \
    --measure "${LANZHOU_WINE_MEASURE:-10}" ${LANZHOU_WINE_GAME_ONLY:+--only "$LANZHOU_WINE_GAME_ONLY"} \
    >"$OUT/game.log" 2>&1
status=$?
sed 's/^/      /' "$OUT/game.log" | grep -E '^      (FAIL|offer latency|choice latency|CPU|resident|simulated game)'
if [ $status -eq 0 ]; then
    pass "simulated game: $(tail -1 "$OUT/game.log") ($OUT/game.log)"
else
    fail "simulated game" "$(said $status): $(tail -1 "$OUT/game.log") ($OUT/game.log)"
fi

# ---- the match collector ------------------------------------------------------------------
limit 120 "$WINE" "$install_dir/collect_one_lcu_match.exe" --all-new >"$OUT/collect.out" 2>"$OUT/collect.err"
status=$?
if [ $status -eq 0 ] && [ -f "$install_dir/data/raw/LCU_101.json" ] && [ -f "$install_dir/data/raw/LCU_103.json" ] &&
   [ -f "$install_dir/data/summary/LCU_103.summary.json" ] && grep -q '岚舟玩家' "$install_dir/data/raw/LCU_103.json"; then
    pass "collect_one_lcu_match.exe --all-new: $(tr -d '\r' <"$OUT/collect.out" | tail -1)"
else
    fail "collect_one_lcu_match.exe --all-new" "$(said $status): $(tr -d '\r' <"$OUT/collect.err" | tail -2)"
fi

# ---- uninstall ----------------------------------------------------------------------------
# As a player runs it: the uninstaller copies itself away and removes the installed files, its
# own included; wineserver -w waits until it has finished.
limit 300 "$WINE" "$install_dir/uninstall.exe" /S >"$OUT/uninstall.log" 2>&1
status=$?
limit 300 /usr/lib/wine/wineserver -w
left=$(cd "$install_dir" 2>/dev/null && find . -type f ! -path './data/*' ! -path './resources/ocr_layout.json' | sort)
if [ $status -eq 0 ] && [ -z "$left" ] && [ -f "$install_dir/data/raw/LCU_103.json" ] &&
   [ ! -e "$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/岚舟助手.lnk" ]; then
    pass "uninstall: no program file left; the collected matches and the calibration kept"
else
    fail "uninstall" "$(said $status); left: $(echo "$left" | head -5 | tr '\n' ' ')"
fi

echo
if [ $failures -eq 0 ]; then echo "test-windows: all steps passed"; else echo "test-windows: $failures step(s) failed"; fi
[ $failures -eq 0 ]
