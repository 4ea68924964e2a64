#!/bin/sh
# Runs the secret store tests in a D-Bus session of their own with a private, unlocked
# gnome-keyring, restarting the daemon once to show that entries persist.
set -eu
test_binary=$1

if [ -z "${QUILLORY_KEYRING_SESSION:-}" ]; then
  export QUILLORY_KEYRING_SESSION=1
  exec dbus-run-session -- "$0" "$@"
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
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

start_keyring() {
  printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  gdbus wait --session --timeout 20 org.freedesktop.secrets
}

start_keyring
"$test_binary"
QUILLORY_SECRET_PHASE=store "$test_binary" --gtest_filter='SecretStoreAcrossRestart.*'
stop_keyring
start_keyring
QUILLORY_SECRET_PHASE=read "$test_binary" --gtest_filter='SecretStoreAcrossRestart.*'
