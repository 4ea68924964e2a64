#!/usr/bin/env bash
# Runs our programs and the minimal WebKitGTK peer side by side, ROUNDS times each (default 5), and
# prints each one's time to first paint and idle memory (PSS of the program and its web, network
# and other child processes, from /proc/PID/smaps_rollup) as ratios against the peer's:
#   - the window shell on the benchmark page against the peer on the same page;
#   - the whole application on the built pages (dist/) to its main page's first paint, against the
#     peer serving the same dist/ folder (when the build folder was configured with dist/ built).
#
#   native/bench/shell/run.sh <build-dir>      # or: cmake --build native/build --target bench_shell
set -euo pipefail
build="$(cd "${1:?usage: run.sh <build-dir>}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
rounds="${ROUNDS:-5}"
idle_seconds="${IDLE_SECONDS:-3}"

if [ -z "${QUILLORY_BENCH_INNER:-}" ]; then
  # A build folder made for the tests holds the bench targets but, left out of "all", not their programs.
  cmake --build "$build" --target quillory_bench_shell_window quillory_bench_peer_window -j4 >/dev/null
  # A target only in a folder configured with the pages built into dist/.
  cmake --build "$build" --target quillory_bench_app_window -j4 >/dev/null 2>&1 ||
    echo "no whole-app comparison: quillory_bench_app_window did not build (configure with dist/ built)" >&2
  export QUILLORY_BENCH_INNER=1 LANG=C LC_ALL=C
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$@"
fi

# The process and every process below it.
family() {
  local pids=("$1") i=0
  while [ "$i" -lt "${#pids[@]}" ]; do
    local children
    children="$(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null || true)"
    for c in $children; do pids+=("$c"); done
    i=$((i + 1))
  done
  echo "${pids[@]}"
}

pss_kib() {
  local total=0 pid value
  for pid in $(family "$1"); do
    value="$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)"
    total=$((total + ${value:-0}))
  done
  echo "$total"
}

# One run: prints "<ms to first paint> <idle PSS in KiB>".
measure() {
  local out home pid painted=""
  out="$(mktemp)"
  home="$(mktemp -d)"
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" "$@" >"$out" 2>/dev/null &
  pid=$!
  for _ in $(seq 1 300); do
    painted="$(awk '/^painted/ {print $2; exit}' "$out")"
    [ -n "$painted" ] && break
    sleep 0.05
  done
  sleep "$idle_seconds"
  local pss
  pss="$(pss_kib "$pid")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$out" "$home"
  echo "${painted:-nan} $pss"
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

# Measures a subject and the peer in alternating rounds, then prints the two ratios of the medians.
compare() {
  local name="$1" subject="$2"
  shift 2
  local subject_paint=() subject_pss=() peer_paint=() peer_pss=() p m
  for round in $(seq 1 "$rounds"); do
    read -r p m < <(measure "$subject")
    subject_paint+=("$p") subject_pss+=("$m")
    read -r p m < <(measure "$build/quillory_bench_peer_window" "$@")
    peer_paint+=("$p") peer_pss+=("$m")
    echo "$name, round $round: ${subject_paint[-1]} ms ${subject_pss[-1]} KiB, peer ${peer_paint[-1]} ms ${peer_pss[-1]} KiB" >&2
  done
  local sp pp sm pm
  sp="$(median "${subject_paint[@]}")" pp="$(median "${peer_paint[@]}")"
  sm="$(median "${subject_pss[@]}")" pm="$(median "${peer_pss[@]}")"
  awk -v s="$sp" -v p="$pp" -v n="$rounds" -v w="$name" 'BEGIN {printf "%s time to first paint / minimal WebKitGTK window: %.2f (medians of %d runs: %s vs %s ms)\n", w, s/p, n, s, p}'
  awk -v s="$sm" -v p="$pm" -v n="$rounds" -v w="$name" 'BEGIN {printf "%s idle PSS with its web processes / minimal WebKitGTK window: %.2f (medians of %d runs: %d vs %d KiB)\n", w, s/p, n, s, p}'
}

compare "shell" "$build/quillory_bench_shell_window" "$here/pages/index.html"
if [ -x "$build/quillory_bench_app_window" ]; then
  dist="$(sed -n 's/^QUILLORY_DIST_DIR:PATH=//p' "$build/CMakeCache.txt")"
  compare "whole app on dist/" "$build/quillory_bench_app_window" --serve "$dist"
fi
