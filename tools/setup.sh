#!/usr/bin/env bash
# Installs what the project needs and is missing: Debian packages, then the npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  g++ cmake make pkg-config libwebkit2gtk-4.1-dev libsoup-3.0-dev glib-networking libsecret-1-dev
  nlohmann-json3-dev libsqlite3-dev libssl-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang-format
  # memory-safety checks: clang with its sanitizer and libFuzzer runtimes (make fuzz)
  clang libclang-rt-14-dev
  # installing and packaging: the icon's sizes, the entry and metainfo checks, the Debian package
  librsvg2-bin desktop-file-utils appstream dpkg-dev file lintian
  # running the window and its tests
  xvfb xauth webkit2gtk-driver gnome-keyring dbus dbus-x11 xdotool openbox wmctrl imagemagick xclip
  fonts-noto-cjk opencc openssl
)
if [ "${1:-}" = "--bench" ]; then packages+=(chromium); fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null; then
  echo "setup: Node.js 20.19 or newer is required (with npm)" >&2
  exit 1
fi
node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)' || {
  echo "setup: Node.js 20.19 or newer is required, found $(node --version)" >&2
  exit 1
}

# npm ci only when the lock changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
