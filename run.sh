#!/usr/bin/env bash
# Builds what is missing or out of date and starts Quillory: the desktop app when a display is
# present, otherwise the pages served on http://127.0.0.1:1420 for a browser.
#
# The pages are built again only when a source of theirs is newer than the last build made here,
# and the shell (without its tests, in a folder of its own) only when a source of its or a page is
# newer than its last build, so a second start costs a few milliseconds before the program runs.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
quillory_setup

# Prints the first file under the given paths that is newer than $1, if any.
first_newer() {
  local than="$1"
  shift
  find "$@" -type f -newer "$than" -print -quit 2>/dev/null
}

quillory_ensure_pages

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -f native/CMakeLists.txt ]; then
  build=native/build-app
  program="$build/quillory"
  [ -f "$build/CMakeCache.txt" ] ||
    cmake -S native -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLORY_TESTS=OFF >/dev/null
  built="$build/.built-by-run"
  # Build folders hold generated files, no sources. A file that the program does not use (a test)
  # costs one build that changes nothing, once: the mark is newer afterwards.
  if [ ! -x "$program" ] || [ ! -f "$built" ] ||
    [ -n "$(find native -name 'build*' -prune -o -type f -newer "$built" -print -quit)" ] ||
    [ -n "$(first_newer "$built" dist)" ]; then
    cmake --build "$build" --target quillory -j"$(nproc)"
    touch "$built"
  fi
  exec "$program"
fi

echo "Quillory is served on http://127.0.0.1:1420"
cd web && exec npx vite preview --host 127.0.0.1 --port 1420 --strictPort
