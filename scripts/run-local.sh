#!/usr/bin/env bash
# Installs what is needed, builds the program (not the tests) into
# build-local/, starts a backend and runs Tarnbolt against it. Stop with
# Ctrl-C (or "Quit Tarnbolt").
#
# The backend is the real agent service (tarnbolt-server, SQLite) when a model
# is configured: TARNBOLT_LLM_URL and TARNBOLT_LLM_MODEL (and TARNBOLT_LLM_KEY),
# or a config file named by TARNBOLT_SERVER_CONFIG. Otherwise it is the local
# stand-in, which plays a script.
#
# The program's data, settings and login item (the autostart folder) and the
# service's database live in a scratch folder of this script's own
# (TARNBOLT_LOCAL_DIR, build-local/run-local by default), so a trial leaves
# your real profile alone; set TARNBOLT_DATA_DIR, TARNBOLT_CONFIG_DIR or
# TARNBOLT_AUTOSTART_DIR to use others. A config file that names a database
# of its own keeps it (the script says so).
set -euo pipefail
cd "$(dirname "$0")/.."
say() { echo "run-local: $*"; }

say "checking the Debian packages (scripts/install-deps.sh)"
./scripts/install-deps.sh
build=build-local
if [ -f "$build/build.ninja" ]; then
  say "building the program into $build/ (only what changed)"
else
  say "building the program into $build/, without the tests and benchmarks (the first build takes several minutes)"
fi
TARNBOLT_BUILD_DIR=$build ./scripts/build.sh -DTARNBOLT_BUILD_TESTS=OFF -DTARNBOLT_BUILD_BENCH=OFF

local_dir=${TARNBOLT_LOCAL_DIR:-$PWD/$build/run-local}
mkdir -p "$local_dir"
export TARNBOLT_DATA_DIR=${TARNBOLT_DATA_DIR:-$local_dir/data}
export TARNBOLT_CONFIG_DIR=${TARNBOLT_CONFIG_DIR:-$local_dir/config}
export TARNBOLT_AUTOSTART_DIR=${TARNBOLT_AUTOSTART_DIR:-$local_dir/autostart}

log=$(mktemp)
config_args=()
if [ -n "${TARNBOLT_SERVER_CONFIG:-}" ]; then
  config_args=(--config "$TARNBOLT_SERVER_CONFIG")
fi
if [ -n "${TARNBOLT_SERVER_CONFIG:-}" ] || { [ -n "${TARNBOLT_LLM_URL:-}" ] && [ -n "${TARNBOLT_LLM_MODEL:-}" ]; }; then
  name="agent service"
  if [ -n "${TARNBOLT_SERVER_CONFIG:-}" ] && grep -q '"database"' "$TARNBOLT_SERVER_CONFIG" 2>/dev/null; then
    say "$TARNBOLT_SERVER_CONFIG names a database of its own: the service uses that one, not the scratch folder"
  fi
  TARNBOLT_SERVER_DATA_DIR=${TARNBOLT_SERVER_DATA_DIR:-$local_dir/server} \
    "./$build/bin/tarnbolt-server" "${config_args[@]}" --port 0 >"$log" 2>&1 &
else
  say "no model is configured, so the stand-in answers (set TARNBOLT_LLM_URL and TARNBOLT_LLM_MODEL, or TARNBOLT_SERVER_CONFIG=FILE, for the real service)"
  name="stand-in backend"
  "./$build/bin/tarnbolt-backend-standin" --port 0 >"$log" 2>&1 &
fi
backend=$!
trap 'kill $backend 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 1 100); do
  grep -q 'listening on' "$log" && break
  kill -0 $backend 2>/dev/null || break
  sleep 0.05
done
# "listening on http://127.0.0.1:PORT" (or https, or another address): the
# program reaches an address that listens on every interface (0.0.0.0, ::)
# through loopback.
listening=$(sed -n 's|.*listening on \(https\{0,1\}\)://\(.*\):\([0-9]*\)$|\1 \2 \3|p' "$log" | head -n1)
if [ -z "$listening" ]; then
  say "the $name did not start:" >&2
  cat "$log" >&2
  exit 1
fi
read -r scheme host port <<<"$listening"
listen_host=$host
case "$host" in
  0.0.0.0) host=127.0.0.1 ;;
  ::) host='[::1]' ;;
  *:*) host="[$host]" ;;
esac
url="$scheme://$host:$port"
say "$name at $url"
case "$listen_host" in
  127.* | ::1) ;;
  *)
    if [ "$name" = "agent service" ]; then
      say "the service listens beyond this computer, so the program waits until you approve it:"
      say "  ./$build/bin/tarnbolt-server ${config_args[*]} devices list; then ... devices approve <hash>"
    fi ;;
esac
TARNBOLT_BASE_URL="$url" "./$build/bin/tarnbolt"
