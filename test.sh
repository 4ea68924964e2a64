#!/usr/bin/env bash
# Installs what is missing and runs every test: ./test.sh [web|e2e|native]...
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
quillory_setup

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(web e2e native)

for part in "${parts[@]}"; do
  case "$part" in
    web)
      echo "== web: type check and unit tests"
      (cd web && npx tsc --noEmit -p . && npx vitest run)
      ;;
    e2e)
      echo "== e2e: the built pages in Chromium"
      quillory_build_pages
      (cd web && node --import tsx --test --test-concurrency=1 e2e/*.test.ts)
      ;;
    native)
      echo "== native: the desktop shell"
      [ -f dist/index.html ] || quillory_build_pages
      bash native/test.sh
      ;;
    *) echo "unknown part: $part (web, e2e, native)" >&2; exit 2 ;;
  esac
done
