#!/usr/bin/env bash
# Installs what is needed, builds, starts a backend and runs Tarnbolt against
# it. Stop with Ctrl-C (or "Quit Tarnbolt").
#
# The backend is the real agent service (tarnbolt-server, SQLite) when a model
# is configured: TARNBOLT_LLM_URL and TARNBOLT_LLM_MODEL (and TARNBOLT_LLM_KEY),
# or a config file named by TARNBOLT_SERVER_CONFIG. Otherwise it is the local
# stand-in, which plays a script.
#
# The program's data and settings and the service's database live in a
# scratch folder of this script's own (TARNBOLT_LOCAL_DIR, build/run-local by
# default), so a trial leaves your real settings alone; set TARNBOLT_DATA_DIR
# and TARNBOLT_CONFIG_DIR to use others.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

local_dir=${TARNBOLT_LOCAL_DIR:-$PWD/build/run-local}
mkdir -p "$local_dir"
export TARNBOLT_DATA_DIR=${TARNBOLT_DATA_DIR:-$local_dir/data}
export TARNBOLT_CONFIG_DIR=${TARNBOLT_CONFIG_DIR:-$local_dir/config}

log=$(mktemp)
config_args=()
if [ -n "${TARNBOLT_SERVER_CONFIG:-}" ]; then
  config_args=(--config "$TARNBOLT_SERVER_CONFIG")
fi
if [ -n "${TARNBOLT_SERVER_CONFIG:-}" ] || { [ -n "${TARNBOLT_LLM_URL:-}" ] && [ -n "${TARNBOLT_LLM_MODEL:-}" ]; }; then
  name="agent service"
  TARNBOLT_SERVER_DATA_DIR=${TARNBOLT_SERVER_DATA_DIR:-$local_dir/server} \
    ./build/bin/tarnbolt-server "${config_args[@]}" --port 0 >"$log" 2>&1 &
else
  echo "run-local: no model is configured, so the stand-in answers (set TARNBOLT_LLM_URL and TARNBOLT_LLM_MODEL, or TARNBOLT_SERVER_CONFIG=FILE, for the real service)"
  name="stand-in backend"
  ./build/bin/tarnbolt-backend-standin --port 0 >"$log" 2>&1 &
fi
backend=$!
trap 'kill $backend 2>/dev/null' EXIT
for _ in $(seq 1 100); do
  grep -q 'listening on' "$log" && break
  kill -0 $backend 2>/dev/null || break
  sleep 0.05
done
url=$(grep -o 'http://127.0.0.1:[0-9]*' "$log" | head -n1 || true)
if [ -z "$url" ]; then
  echo "run-local: the $name did not start:" >&2
  cat "$log" >&2
  exit 1
fi
echo "run-local: $name at $url"
TARNBOLT_BASE_URL="$url" ./build/bin/tarnbolt
