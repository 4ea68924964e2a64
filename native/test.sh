#!/usr/bin/env bash
# Builds the desktop shell with its tests and runs them under Xvfb in a private D-Bus session.
#   native/test.sh          the ordinary build, in native/build
#   native/test.sh asan     the same suite built with the address and undefined-behaviour
#                           sanitizers, in native/build-asan; any report fails the run
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
variant="${1:-plain}"
jobs="$(nproc)"
# A test with web views runs a WebKit process tree of its own; each takes several of ctest's slots,
# so that one such test runs per two cores (per four under the sanitizers, whose trees are several
# times heavier), and two at least.
case "$variant" in
  asan) gui_at_once=$((jobs / 4)) ;;
  *) gui_at_once=$((jobs / 2)) ;;
esac
[ "$gui_at_once" -ge 2 ] || gui_at_once=2
gui_slots=$(((jobs + gui_at_once - 1) / gui_at_once))
case "$variant" in
  plain)
    build="$here/build"
    cmake -S "$here" -B "$build" -DQUILLORY_TESTS=ON -DQUILLORY_GUI_TEST_PROCESSORS="$gui_slots" >/dev/null
    ;;
  asan)
    build="$here/build-asan"
    sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    # Line tables are all a report's stack needs; full debug information takes a quarter longer to build.
    cmake -S "$here" -B "$build" -DQUILLORY_TESTS=ON -DQUILLORY_GUI_TEST_PROCESSORS="$gui_slots" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
    suppressions="$here/tests/sanitizer"
    # allocator_may_return_null: the allocation-failure tests ask for 2^62 bytes and expect our
    # own report, not the sanitizer's. Leaks are checked, with the toolkit's own suppressed
    # (lsan.supp); the toolkit's libraries keep no frame pointers, so only the full unwinder
    # shows whose code a leaked allocation came from.
    # Every process writes its reports to a file of its own, so that a report of a program that a
    # test starts (and whose exit status it may not look at) fails the run as well.
    reports="$build/sanitizer-reports"
    rm -rf "$reports" && mkdir -p "$reports"
    test_asan_options="allocator_may_return_null=1:detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1:log_path=$reports/asan"
    export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp:log_path=$reports/ubsan"
    ;;
  *) echo "unknown variant: $variant (plain, asan)" >&2; exit 2 ;;
esac
# The build lists each test program's tests by running it: without the leak checker, whose full
# unwinding at exit can take longer than the listing may, and which the test run does.
ASAN_OPTIONS="detect_leaks=0" cmake --build "$build" -j"$jobs"
[ -z "${test_asan_options:-}" ] || export ASAN_OPTIONS="$test_asan_options"
export LANG=C LC_ALL=C
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  ctest --test-dir "$build" --output-on-failure -j"$jobs" || status=$?
if [ "$variant" = asan ]; then
  # The allocation-failure tests make the sanitizer warn that it declined 2^62 bytes; that warning
  # is expected. Any error report is not.
  found=$(grep -l -E "ERROR: |runtime error" "$reports"/* 2>/dev/null || true)
  if [ -n "$found" ]; then
    for report in $found; do echo "== sanitizer report $report" >&2; cat "$report" >&2; done
    status=1
  fi
fi
exit "$status"
