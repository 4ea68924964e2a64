#!/usr/bin/env bash
# Installs what building and running Quillory needs on Debian 12, and with `test` what testing needs
# too, skipping what is present. Sourced by run.sh (quillory_setup) and test.sh (quillory_setup test);
# safe to run again.
set -euo pipefail

QUILLORY_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

quillory_run_packages=(
  # building the pages and the shell
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libbrotli-dev libssl-dev nlohmann-json3-dev
  # the PDF notes' font, copied into the pages
  fonts-dejavu-core
  # glyphs DejaVu lacks: Chinese, Japanese and Korean with the full-width forms (5 MB installed),
  # Devanagari (0.2 MB) and emoji (11 MB); Noto's core and CJK sets would take 130 MB
  fonts-wqy-microhei fonts-lohit-deva fonts-noto-color-emoji
  # the "System audio" source: PipeWire in-process, or a module on a plain PulseAudio server
  libpipewire-0.3-dev libpulse-dev
)

quillory_test_packages=(
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev openssl
  xvfb xauth dbus dbus-x11 gnome-keyring xcompmgr
  chromium espeak-ng sox poppler-utils
  # the full CPU load the Start Call benchmarks run beside
  stress-ng
  # a private sound server for the desktop call tests (pw-play, pactl)
  pipewire pipewire-bin wireplumber pipewire-pulse pulseaudio-utils
  # and a plain PulseAudio server for the other path of the "System audio" source
  pulseaudio
)

# $1: "run" or "test"; testing needs what running needs.
quillory_install_debian_packages() {
  local part="$1"
  local packages=("${quillory_run_packages[@]}")
  [ "$part" = test ] && packages+=("${quillory_test_packages[@]}")
  # Packages come and go only through dpkg: a check newer than its database and these lists holds.
  local checked="$QUILLORY_ROOT/.cache/debian-packages-checked-$part"
  if [ -f "$checked" ] && [ "$checked" -nt /var/lib/dpkg/status ] && [ "$checked" -nt "$QUILLORY_ROOT/scripts/setup.sh" ]; then
    return 0
  fi
  local missing=() installed=" " abbrev name pkg
  # One query for the whole list: every ./run.sh starts here, and a query per package takes a second.
  while read -r abbrev name; do
    [ "$abbrev" = "ii" ] && installed+="$name "
  done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null)
  for pkg in "${packages[@]}"; do
    [[ "$installed" == *" $pkg "* ]] || missing+=("$pkg")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    mkdir -p "$(dirname "$checked")" && touch "$checked"
    return 0
  fi
  echo "Installing Debian packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

quillory_install_node_modules() {
  command -v npm >/dev/null || { echo "Node.js 20 and npm are needed" >&2; exit 1; }
  local web="$QUILLORY_ROOT/web"
  local stamp="$web/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$web/package-lock.json" -nt "$stamp" ]; then
    (cd "$web" && npm ci --no-audit --no-fund)
  fi
}

# Outside dist/, which the shell packs whole; node_modules/ is this checkout's own.
quillory_pages_stamp="$QUILLORY_ROOT/web/node_modules/.pages-built"

quillory_build_pages() {
  (cd "$QUILLORY_ROOT/web" && npm run --silent build)
  touch "$quillory_pages_stamp"
}

# Builds the pages when dist/ is missing or a source of theirs is newer than the last build.
quillory_ensure_pages() {
  if [ -f "$QUILLORY_ROOT/dist/index.html" ] && [ -f "$quillory_pages_stamp" ] &&
    [ -z "$(cd "$QUILLORY_ROOT/web" && find src public index.html vite.config.ts tsconfig.json package.json \
      package-lock.json -type f -newer "$quillory_pages_stamp" -print -quit 2>/dev/null)" ]; then
    return 0
  fi
  quillory_build_pages
}

# $1: "test" adds what testing needs; running is the default.
quillory_setup() {
  quillory_install_debian_packages "${1:-run}"
  quillory_install_node_modules
}
