#!/usr/bin/env bash
# The history benchmark of the desktop app: builds its program and the seeding script (from the
# browser benchmark's seeding module), then runs it under Xvfb in a private D-Bus session, each
# shell with the profile of a private home. It measures the pages as packed from dist/ (build them
# first: npm run build in web/). Prints a Markdown table.
#
#   native/bench/history/run.sh <build-dir> [--counts 0,200,1000,3000]   # default 0,200,1000
#                                                                        # (or HISTORY_BENCH_COUNTS)
set -euo pipefail
build="$(cd "${1:?usage: run.sh <build-dir> [--counts 0,200,1000]}" && pwd)"
shift
if [ "${1:-}" = "--counts" ]; then
  export HISTORY_BENCH_COUNTS="${2:?--counts needs a list, e.g. 0,200,1000}"
  shift 2
fi
root="$(cd "$(dirname "$0")/../../.." && pwd)"
seed_dir="$build/history_bench"

if [ -z "${QUILLORY_BENCH_INNER:-}" ]; then
  (cd "$root/web" && npx vite build --config bench/historySeedScript.config.ts --outDir "$seed_dir" >/dev/null)
  cmake --build "$build" --target quillory_history_bench -j4 >/dev/null
  export QUILLORY_BENCH_INNER=1 LANG=C LC_ALL=C
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$build" "$@"
fi

export HISTORY_BENCH_SEED_SCRIPT="$seed_dir/historySeed.js"
exec "$build/quillory_history_bench" --gtest_brief=1
