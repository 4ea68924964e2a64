#!/usr/bin/env bash
# Times `./run.sh` started again with nothing changed, up to the main window on screen, against
# starting the program it builds directly, ROUNDS times each (default 9, alternating), and prints
# the ratio of the medians. Runs under Xvfb in a private D-Bus session, each start with a fresh home.
#
#   native/bench/start/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
rounds="${ROUNDS:-9}"
program="$root/native/build-app/quillory"
main_title="Quillory — AI Meeting Co-pilot"

if [ -z "${QUILLORY_BENCH_INNER:-}" ]; then
  export QUILLORY_BENCH_INNER=1
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$@"
fi

# One start: prints the milliseconds until the main window is mapped, then ends the program.
measure() {
  local home started pid ms=nan
  home="$(mktemp -d)"
  started="$(date +%s%N)"
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 3000); do
    if xwininfo -root -tree 2>/dev/null | grep -qF "\"$main_title\""; then
      ms=$((($(date +%s%N) - started) / 1000000))
      break
    fi
    sleep 0.02
  done
  # run.sh ends in exec, so the process started is the program itself either way.
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home" 2>/dev/null || true
  echo "$ms"
}

# The first start builds whatever is missing; it is not measured.
measure "$root/run.sh" >/dev/null
script_ms=() direct_ms=()
for round in $(seq 1 "$rounds"); do
  script_ms+=("$(measure "$root/run.sh")")
  direct_ms+=("$(measure "$program")")
  echo "round $round: ./run.sh ${script_ms[-1]} ms, program ${direct_ms[-1]} ms" >&2
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
s="$(median "${script_ms[@]}")" d="$(median "${direct_ms[@]}")"
awk -v s="$s" -v d="$d" -v n="$rounds" 'BEGIN {printf "./run.sh with nothing changed / the program started directly, to the main window: %.2f (medians of %d runs: %s vs %s ms)\n", s/d, n, s, d}'
