#!/usr/bin/env bash
# The Start Call benchmark of the desktop app: builds its program, then runs it under Xvfb in a
# private D-Bus session. It measures the pages as packed from dist/ (build them first: npm run build
# in web/). Pin it with taskset to the cores it is to share with a load, e.g.
#
#   stress-ng --cpu 2 --taskset 4,5 & taskset -c 4,5 native/bench/call_start/run.sh native/build [starts]
set -euo pipefail
build="$(cd "${1:?usage: run.sh <build-dir> [starts]}" && pwd)"
export CALL_START_BENCH_STARTS="${2:-${CALL_START_BENCH_STARTS:-10}}"

if [ -z "${QUILLORY_BENCH_INNER:-}" ]; then
  cmake --build "$build" --target quillory_call_start_bench -j4 >/dev/null
  export QUILLORY_BENCH_INNER=1 LANG=C LC_ALL=C
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$build"
fi

exec "$build/quillory_call_start_bench" --gtest_brief=1
