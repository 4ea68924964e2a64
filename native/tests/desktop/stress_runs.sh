#!/usr/bin/env bash
# Runs desktop tests again and again on two cores beside a CPU stressor on the same cores, as on a
# busy two-core machine, and counts what passed. A failed run keeps its test output, the segments
# each channel heard (named after the stand-in transcriber's answer) and its GStreamer log.
#
#   native/tests/desktop/stress_runs.sh native/build 0,1 20 DesktopCallOnPulseAudio.TheOtherSide '^DesktopCall\.Both'
#
# A build made by `native/test.sh asan` (native/build-asan) runs under the sanitizers' options, and
# any report they write fails the run. Results go to stdout, one line a run, then the counts; the
# kept runs are under $STRESS_RUNS_KEEP (a new folder under /tmp by default).
set -uo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 BUILD_DIR CORES RUNS CTEST_REGEX..." >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
cores="$2"
runs="$3"
shift 3
here="$(cd "$(dirname "$0")" && pwd)"
keep="${STRESS_RUNS_KEEP:-$(mktemp -d /tmp/quillory-stress-XXXXXX)}"
sanitized=0
[ -f "$build/CMakeCache.txt" ] && grep -q -- "-fsanitize=address" "$build/CMakeCache.txt" && sanitized=1

stress-ng --cpu "$(tr ',' '\n' <<<"$cores" | wc -l)" --taskset "$cores" --timeout 6h >/dev/null 2>&1 &
stressor=$!
trap 'kill "$stressor" 2>/dev/null' EXIT

export LANG=C LC_ALL=C WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
declare -A passed failed
for ((run = 1; run <= runs; run++)); do
  for regex in "$@"; do
    dir="$keep/run-$run-$(tr -c 'A-Za-z0-9' '_' <<<"$regex")"
    mkdir -p "$dir/segments" "$dir/reports"
    if [ "$sanitized" = 1 ]; then
      export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1:log_path=$dir/reports/asan"
      export LSAN_OPTIONS="suppressions=$here/../sanitizer/lsan.supp:print_suppressions=0"
      export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/../sanitizer/ubsan.supp:log_path=$dir/reports/ubsan"
    fi
    load="$(cut -d' ' -f1-3 /proc/loadavg)"
    started=$SECONDS
    QUILLORY_TEST_SEGMENTS="$dir/segments" GST_DEBUG='webkitcapturer:5,webkitaudiocapturer:5,pulsesrc:4' \
      GST_DEBUG_NO_COLOR=1 GST_DEBUG_FILE="$dir/gst.log" taskset -c "$cores" \
      xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
      ctest --test-dir "$build" -R "$regex" --output-on-failure >"$dir/test.log" 2>&1
    status=$?
    grep -q -E "ERROR: |runtime error" "$dir"/reports/* 2>/dev/null && status=1
    grep -q "No tests were found" "$dir/test.log" && status=1
    if [ "$status" = 0 ]; then
      passed[$regex]=$((${passed[$regex]:-0} + 1))
      rm -rf "$dir"
      verdict=passed
    else
      failed[$regex]=$((${failed[$regex]:-0} + 1))
      verdict="FAILED (kept in $dir)"
    fi
    echo "run $run $regex: $verdict in $((SECONDS - started)) s, load average before $load"
  done
done
for regex in "$@"; do echo "$regex: ${passed[$regex]:-0} passed, ${failed[$regex]:-0} failed"; done
