#!/usr/bin/env bash
# Installs what is needed, builds, runs every test, then runs each fuzz target
# for a bounded time (20 s each; FUZZ_SECONDS to change, 0 to skip). Fails
# when a test fails or a fuzz target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

status=0
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 300) || status=1

fuzz_seconds=${FUZZ_SECONDS:-20}
if [ "$fuzz_seconds" -gt 0 ]; then
  ./fuzz/run.sh "$fuzz_seconds" || status=1
fi
exit "$status"
