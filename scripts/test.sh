#!/usr/bin/env bash
# Installs what is needed, builds, runs every test and every benchmark
# briefly, runs every test again in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (SANITIZE=0 skips it), then runs each fuzz
# target for a bounded time (20 s each; FUZZ_SECONDS to change, 0 to skip).
# Fails when a test fails, a benchmark cannot run, a sanitizer reports, or a
# fuzz target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

status=0
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 300) || status=1

# Every benchmark once, briefly, so that none rots (figures not judged).
./scripts/bench.sh --quick || status=1

if [ "${SANITIZE:-1}" != 0 ]; then
  ./scripts/test-sanitized.sh || status=1
fi

fuzz_seconds=${FUZZ_SECONDS:-20}
if [ "$fuzz_seconds" -gt 0 ]; then
  ./fuzz/run.sh "$fuzz_seconds" || status=1
fi
exit "$status"
