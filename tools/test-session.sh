#!/usr/bin/env bash
# Runs a command inside a private X display (with a window manager), a private D-Bus session and
# an unlocked gnome-keyring, in a throw-away home folder. Everything started here stops with it.
set -euo pipefail
if [ -z "${QV_IN_TEST_SESSION:-}" ]; then
  export QV_IN_TEST_SESSION=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d /tmp/qv-test-home.XXXXXX)
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
# Element screenshots come out black with compositing on under Xvfb.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
# The single newline unlocks the new login keyring; without it every store fails.
eval "$(echo | gnome-keyring-daemon --unlock --components=secrets)"
keyring_pid=${GNOME_KEYRING_PID:-}
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
"$@"
