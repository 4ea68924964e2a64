#!/usr/bin/env bash
# Builds what is missing and starts Quillory: the desktop app when a display is present,
# otherwise the pages served on http://127.0.0.1:1420 for a browser.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
quillory_setup
quillory_build_pages

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -f native/CMakeLists.txt ]; then
  cmake -S native -B native/build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build native/build --target quillory -j"$(nproc)"
  exec native/build/quillory
fi

echo "Quillory is served on http://127.0.0.1:1420"
cd web && exec npx vite preview --host 127.0.0.1 --port 1420 --strictPort
