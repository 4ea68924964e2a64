#!/usr/bin/env bash
# Builds the desktop shell with its tests and runs them under Xvfb in a private D-Bus session.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/build"
cmake -S "$here" -B "$build" -DQUILLORY_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export LANG=C LC_ALL=C
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
