# Sanitizer settings shared by sanitize.sh and fuzz.sh: every report is fatal, stacks are
# symbolized, and leak reports from inside the Qt libraries (not ours) are suppressed; see
# lsan-qt.supp.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan-qt.supp:print_suppressions=0"
