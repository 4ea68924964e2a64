#!/usr/bin/env bash
# Installs what is missing and runs every test: ./test.sh [web|e2e|native]...
# Every named part runs even when an earlier one fails; the exit status is non-zero if any failed.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
quillory_setup

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(web e2e native)

run_part() {
  case "$1" in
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
    *) echo "unknown part: $1 (web, e2e, native)" >&2; return 2 ;;
  esac
}

failed=()
for part in "${parts[@]}"; do
  run_part "$part" || failed+=("$part")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed: ${failed[*]}" >&2
  exit 1
fi
echo "== all passed: ${parts[*]}"
