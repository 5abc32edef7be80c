#!/usr/bin/env bash
# Installs what is needed, builds, starts the local stand-in of the backend,
# and runs Tarnbolt against it. Stop with Ctrl-C (or "Quit Tarnbolt").
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

log=$(mktemp)
./build/bin/tarnbolt-backend-standin --port 0 >"$log" 2>&1 &
standin=$!
trap 'kill $standin 2>/dev/null' EXIT
for _ in $(seq 1 100); do
  grep -q 'listening on' "$log" && break
  sleep 0.05
done
url=$(grep -o 'http://127.0.0.1:[0-9]*' "$log" | head -n1)
if [ -z "$url" ]; then
  echo "run-local: the stand-in backend did not start:" >&2
  cat "$log" >&2
  exit 1
fi
echo "run-local: stand-in backend at $url"
TARNBOLT_BASE_URL="$url" ./build/bin/tarnbolt
