# Sourced by the scripts that run the sanitized tests.
# Leaks are not judged here (Qt keeps process-wide objects to the end); every
# other finding ends the test with a report. The suppressions name findings
# inside Qt's own headers, never ours.
# The program's own fatal-signal handler (crash reports, tested with crashing
# children) owns SIGSEGV, SIGBUS, SIGFPE and SIGILL, so AddressSanitizer
# leaves them alone.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/sanitizer/ubsan.supp"
# Everything runs a few times slower with the sanitizers: the tests' waits
# for something to happen are stretched to match.
export TARNBOLT_TEST_WAIT_SCALE="${TARNBOLT_TEST_WAIT_SCALE:-3}"
