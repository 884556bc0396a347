#!/usr/bin/env bash
# The sanitizer pass, which scripts/test.sh runs after the normal one when LANZHOU_SANITIZERS=1:
# builds everything with clang-14, AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# (SANITIZER_BUILD_DIR overrides; no benchmarks, no Windows layer), runs the whole test suite
# there, then runs each fuzz target of fuzz/ for LANZHOU_FUZZ_SECONDS seconds (default 30) on a
# copy of its seeds, one target per core at a time. Any sanitizer report, test failure or fuzz
# finding fails the pass; a fuzz finding's input is kept under build-asan/fuzz-findings/.
# Extra arguments go to ctest.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ASAN_DIR=${SANITIZER_BUILD_DIR:-$ROOT/build-asan}
FUZZ_SECONDS=${LANZHOU_FUZZ_SECONDS:-30}
source "$ROOT/tests/sanitizers/options.sh"

LAUNCHER=()
if [ "${LANZHOU_CCACHE:-0}" = 1 ] && command -v ccache >/dev/null; then  # as in scripts/build.sh
    LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLANZHOU_SANITIZE=ON -DLANZHOU_FUZZ=ON -DLANZHOU_REQUIRE_ALL_TESTS=${LANZHOU_REQUIRE_ALL_TESTS:-OFF} \
    "${LAUNCHER[@]}" >/dev/null
cmake --build "$ASAN_DIR" -j "${JOBS:-$(nproc)}"

status=0
(cd "$ASAN_DIR" && xvfb-run -a -s "-screen 0 1920x1080x24 -noreset +extension MIT-SHM" \
    ctest --output-on-failure --no-tests=error -j "${JOBS:-$(nproc)}" "$@") || status=1

# The committed seeds stay as they are: each target grows its own copy.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$ASAN_DIR/fuzz-findings"
mkdir -p "$findings"
# One target per core at a time: each still runs for FUZZ_SECONDS on its own.
fuzz_one() {  # fuzzer; prints its summary line, returns 1 on a finding
    local fuzzer=$1 name corpus seeds log
    name=$(basename "$fuzzer")
    corpus="$work/$name"
    mkdir -p "$corpus"
    seeds="$ROOT/fuzz/corpus/${name#fuzz_}"
    if [ -d "$seeds" ]; then cp -R "$seeds"/. "$corpus"/; fi
    local args=(-max_total_time="$FUZZ_SECONDS" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
                -artifact_prefix="$findings/$name-")
    if [ -f "$fuzzer.dict" ]; then args+=(-dict="$fuzzer.dict"); fi
    log="$findings/$name.log"
    if "$fuzzer" "${args[@]}" "$corpus" >"$log" 2>&1; then
        printf '[fuzz] %s: no finding, %s runs, %s exec/s\n' "$name" \
            "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")" \
            "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
    else
        printf '[fuzz] %s: FINDING (log: %s)\n' "$name" "$log"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|    #[0-9]+ )|Test unit written|deadly signal|out-of-memory|timeout' "$log" | head -40
        return 1
    fi
}

fuzzers=()
for fuzzer in "$ASAN_DIR"/fuzz/bin/fuzz_*; do
    case "$fuzzer" in *.dict) continue ;; esac
    [ -x "$fuzzer" ] && fuzzers+=("$fuzzer")
done
slots=${JOBS:-$(nproc)}
for index in "${!fuzzers[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
    { fuzz_one "${fuzzers[$index]}" >"$work/summary-$index" 2>&1 || touch "$work/finding-$index"; } &
done
wait
for index in "${!fuzzers[@]}"; do
    cat "$work/summary-$index"
    [ ! -e "$work/finding-$index" ] || status=1
done
exit $status
