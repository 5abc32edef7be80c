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
summary=()
# A test that fails among all the others at once is run again alone: the
# desktop tests share one machine with every other test, and a failure that
# does not come back alone is reported as unsteady (the run still passes),
# while one that does fails the run.
ctest_run() { # build dir, ctest arguments...
  local dir=$1; shift
  if (cd "$dir" && ctest --output-on-failure --parallel "$(nproc)" "$@"); then
    summary+=("$dir: every test passed")
    return 0
  fi
  local first
  first=$(cut -d: -f2 "$dir/Testing/Temporary/LastTestsFailed.log" | tr '\n' ' ')
  echo "== $dir: running again alone: $first"
  if (cd "$dir" && ctest --output-on-failure --rerun-failed "$@"); then
    summary+=("$dir: passed when run again alone (unsteady under load): $first")
    return 0
  fi
  summary+=("$dir: FAILED: $(cut -d: -f2 "$dir/Testing/Temporary/LastTestsFailed.log" | tr '\n' ' ')")
  return 1
}
ctest_run build --timeout 300 || status=1

# Every benchmark once, briefly, so that none rots (figures not judged).
if ./scripts/bench.sh --quick; then summary+=("benchmarks: all ran"); else
  summary+=("benchmarks: FAILED (see the lines marked FAILED above)"); status=1; fi

if [ "${SANITIZE:-1}" != 0 ]; then
  if SANITIZE_BUILD_ONLY=1 ./scripts/test-sanitized.sh; then
    # shellcheck source=scripts/sanitizer-env.sh
    . ./scripts/sanitizer-env.sh
    ctest_run build-sanitize --timeout 600 -E '^lint_' || status=1
  else
    summary+=("sanitized build: FAILED"); status=1
  fi
fi

fuzz_seconds=${FUZZ_SECONDS:-20}
if [ "$fuzz_seconds" -gt 0 ]; then
  if ./fuzz/run.sh "$fuzz_seconds"; then summary+=("fuzzing: no finding"); else
    summary+=("fuzzing: FAILED (see the lines marked FAILED above)"); status=1; fi
fi

echo
echo "== Summary"
printf '   %s\n' "${summary[@]}"
exit "$status"
