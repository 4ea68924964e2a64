#!/bin/sh
# Runs a test program in a D-Bus session of its own with a private, unlocked gnome-keyring.
#   secret_store_session.sh [--restart-check] <test program> [arguments…]
# With --restart-check the secret store tests then store a value, the daemon is restarted, and
# they read it back, to show that entries persist.
set -eu
restart_check=
if [ "${1:-}" = --restart-check ]; then
  restart_check=1
  shift
fi
test_binary=$1
shift

if [ -z "${QUILLORY_KEYRING_SESSION:-}" ]; then
  export QUILLORY_KEYRING_SESSION=1
  if [ -n "$restart_check" ]; then
    exec dbus-run-session -- "$0" --restart-check "$test_binary" "$@"
  fi
  exec dbus-run-session -- "$0" "$test_binary" "$@"
fi

home=$(mktemp -d)
keyring=
stop_keyring() {
  [ -n "$keyring" ] || return 0
  kill "$keyring" 2>/dev/null || true
  wait "$keyring" 2>/dev/null || true
  keyring=
}
trap 'stop_keyring; rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

start_keyring() {
  printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  # Tests stop and resume the daemon to stand in for a service that answers late or never.
  export QUILLORY_KEYRING_PID="$keyring"
  gdbus wait --session --timeout 20 org.freedesktop.secrets
}

start_keyring
"$test_binary" "$@"
[ -n "$restart_check" ] || exit 0
QUILLORY_SECRET_PHASE=store "$test_binary" --gtest_filter='SecretStoreAcrossRestart.*'
stop_keyring
start_keyring
QUILLORY_SECRET_PHASE=read "$test_binary" --gtest_filter='SecretStoreAcrossRestart.*'
