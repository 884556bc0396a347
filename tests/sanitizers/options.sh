# Sourced by scripts/sanitizers.sh; source it by hand to run build-asan's tests or fuzz targets
# yourself. Every sanitizer report ends the process with a stack trace, and leaks inside system
# libraries (lsan.supp) are left out.
LANZHOU_SANITIZER_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=0:print_summary=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:report_error_type=1
export LSAN_OPTIONS=suppressions=$LANZHOU_SANITIZER_DIR/lsan.supp:print_suppressions=0
if command -v llvm-symbolizer-14 >/dev/null; then
    export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer-14)
fi
