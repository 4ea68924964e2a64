#!/usr/bin/env bash
# Installs what is missing and runs every test: ./test.sh [web|e2e|native|native-asan|fuzz]...
# Every named part runs even when an earlier one fails; the exit status is non-zero if any failed.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
quillory_setup test

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(web e2e native native-asan fuzz)

run_part() {
  case "$1" in
    web)
      echo "== web: type check and unit tests"
      (cd web && npm run --silent typecheck && npm run --silent test)
      ;;
    e2e)
      echo "== e2e: the built pages in Chromium"
      quillory_build_pages
      (cd web && npm run --silent e2e)
      ;;
    native)
      echo "== native: the desktop shell"
      quillory_ensure_pages
      bash native/test.sh
      ;;
    native-asan)
      echo "== native-asan: the desktop shell's tests under the address and undefined-behaviour sanitizers"
      quillory_ensure_pages
      bash native/test.sh asan
      ;;
    fuzz)
      # A fixed seed keeps runs repeatable; QUILLORY_FUZZ_SEED and QUILLORY_FUZZ_SECONDS explore more.
      echo "== fuzz: decoders, readers and matchers against their references"
      cmake -S native -B native/build -DQUILLORY_TESTS=ON >/dev/null
      cmake --build native/build -j"$(nproc)" --target quillory_fuzz >/dev/null
      native/build/quillory_fuzz --corpus native/tests/fuzz/corpus --findings native/build/fuzz-findings \
        --seconds "${QUILLORY_FUZZ_SECONDS:-60}" ${QUILLORY_FUZZ_SEED:+--seed "$QUILLORY_FUZZ_SEED"}
      ;;
    *) echo "unknown part: $1 (web, e2e, native, native-asan, fuzz)" >&2; return 2 ;;
  esac
}

failed=()
for part in "${parts[@]}"; do
  started=$SECONDS
  run_part "$part" || failed+=("$part")
  echo "== $part took $((SECONDS - started)) s"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed: ${failed[*]}" >&2
  exit 1
fi
echo "== all passed: ${parts[*]}"
