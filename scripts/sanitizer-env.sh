# Sanitizer settings shared by sanitize.sh and fuzz.sh: every report is fatal and stacks are
# symbolized. Leak checking stays on for everything, Qt included: the window's libraries
# (Qt 6.4, offscreen) report no leaks of their own, so nothing is suppressed. Should a Qt
# update bring some, suppress them by the leaking Qt function's name in an LSan suppressions
# file (LSAN_OPTIONS=suppressions=FILE), never by a whole library, which would also hide
# widgets that our code leaks.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
