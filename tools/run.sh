#!/usr/bin/env bash
# Opens the client. Starts the demo service (unless QV_SERVICE_ORIGIN names another service) and
# points the host at it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}

if [ -n "${QV_SERVICE_ORIGIN:-}" ] || [ ! -x "$build/service/qv-demo-service" ]; then
  exec "$build/ri-duda" "$@"
fi

data=${QV_DEMO_DATA:-$HOME/.local/share/ri-duda/demo-service}
mkdir -p "$data"
fifo=$(mktemp -u)
mkfifo "$fifo"
"$build/service/qv-demo-service" --port "${QV_DEMO_PORT:-8443}" --data "$data" > "$fifo" &
service_pid=$!
trap 'kill $service_pid 2>/dev/null; rm -f "$fifo"' EXIT
exec 3< "$fifo"
origin="" cert=""
while read -r line <&3; do
  echo "[demo service] $line"
  case "$line" in
    origin=*) origin=${line#origin=} ;;
    cert=*) cert=${line#cert=} ;;
  esac
  [ -n "$origin" ] && [ -n "$cert" ] && break
done
[ -n "$origin" ] || { echo "run: the demo service did not start" >&2; exit 1; }
# Keep showing what the service prints (codes, captcha answers) while the window is open.
cat <&3 | sed -u 's/^/[demo service] /' &
QV_SERVICE_ORIGIN=$origin QV_SERVICE_CERT=$cert "$build/ri-duda" "$@"
