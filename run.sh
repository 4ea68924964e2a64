#!/usr/bin/env bash
# Builds what is missing or out of date and starts Quillory: the desktop app when a display is
# present, otherwise the pages served on http://127.0.0.1:1420 for a browser.
#
# The pages are built again only when their sources changed since the last build made here, and the
# shell is built without its tests in a folder of its own, so a second start does next to nothing.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
quillory_setup

# What the built pages are made from; their contents, not their times, decide a rebuild.
pages_sources() {
  (cd web && find src public index.html vite.config.ts tsconfig.json package.json package-lock.json \
    -type f ! -name '*.test.ts' ! -name '*.test.tsx' -print0 | sort -z | xargs -0 sha256sum | sha256sum)
}

stamp=dist/.built-from
sources="$(pages_sources)"
if [ ! -f dist/index.html ] || [ "$(cat "$stamp" 2>/dev/null)" != "$sources" ]; then
  quillory_build_pages
  echo "$sources" >"$stamp"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -f native/CMakeLists.txt ]; then
  build=native/build-app
  [ -f "$build/CMakeCache.txt" ] ||
    cmake -S native -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLORY_TESTS=OFF >/dev/null
  cmake --build "$build" --target quillory -j"$(nproc)"
  exec "$build/quillory"
fi

echo "Quillory is served on http://127.0.0.1:1420"
cd web && exec npx vite preview --host 127.0.0.1 --port 1420 --strictPort
