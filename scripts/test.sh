#!/usr/bin/env bash
# Installs what is needed, builds, runs every test, builds and tries the
# Debian package (scripts/package-test.sh, as root), runs every benchmark
# briefly, runs the tests marked SANITIZED in a build with AddressSanitizer
# and UndefinedBehaviorSanitizer (there only; SANITIZE=0 skips that build and
# runs them in the plain one), then runs each fuzz target for a bounded time
# (5 s each; FUZZ_SECONDS to change, 0 to skip).
# Fails when a test fails, a benchmark cannot run, a sanitizer reports, or a
# fuzz target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
summary=()
# Each step's wall time, CPU time (user + system of the programs it ran, in
# core-minutes) and the load average (one minute, at its start and its end)
# go into the summary, so a slow step shows, and a busy machine too.
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $16 + $17 }' "/proc/$$/stat"; }
load_now() { cut -d' ' -f1 /proc/loadavg; }
phase_start=$SECONDS phase_cpu=$(cpu_ticks) phase_load=$(load_now)
run_start=$SECONDS run_cpu=$phase_cpu
took() { # step name
  local t=$((SECONDS - phase_start)) cpu
  cpu=$(($(cpu_ticks) - phase_cpu))
  summary+=("$(awk -v n="$1" -v t="$t" -v c="$cpu" -v hz="$ticks" -v l0="$phase_load" -v l1="$(load_now)" \
    'BEGIN { printf "%s: %dm%02ds, CPU %.1f core-min, load %s to %s", n, t / 60, t % 60, c / hz / 60, l0, l1 }')")
  phase_start=$SECONDS phase_cpu=$(cpu_ticks) phase_load=$(load_now)
}
./scripts/install-deps.sh --tests
took "install"
# Free space on the disk of the build trees, in GB (shown in the summary: the
# trees take about 8 GB plain and 9 GB sanitized).
free_gb() { df -P -BG . | awk 'NR==2 { sub("G", "", $4); print $4 }'; }
summary+=("disk: $(free_gb) GB free before the build")
# CI's build keeps line tables only (-g1) in the program's code too, as the
# test programs have: the package strips the debug information anyway, a
# sanitizer's or a crash's stack still names the lines, and the core compiles
# in a tenth to a quarter less time (TarnboltModel.cpp 22.6 s of CPU against
# 29.7 s with -g). Given at the first configure of build/ only.
# The tests marked SANITIZED run in the sanitized build only, when it runs:
# there they run with every check, and the plain build neither makes their
# programs (but for those another test runs) nor runs them (tests/CMakeLists.txt).
elsewhere=ON plain_only=(-LE sanitized)
if [ "${SANITIZE:-1}" = 0 ]; then elsewhere=OFF plain_only=(); fi
if [ -f build/CMakeCache.txt ] && ! grep -q "^TARNBOLT_SANITIZED_TESTS_ELSEWHERE:BOOL=$elsewhere\$" build/CMakeCache.txt; then
  cmake -S . -B build -DTARNBOLT_SANITIZED_TESTS_ELSEWHERE=$elsewhere >/dev/null
fi
# On 6 cores or more the sanitized build's and the fuzz targets' configures
# (a core each for a minute at most) run beside the plain build: left for
# later, they ran niced among the plain tests and took three and a half
# minutes of the sanitized build's start there.
early_configure=
if [ "${SANITIZE:-1}" != 0 ] && [ "$(nproc)" -ge 6 ]; then
  early_configure_log=$(mktemp)
  {
    SANITIZE_CONFIGURE_ONLY=1 ./scripts/test-sanitized.sh >"$early_configure_log" 2>&1 || true
    if [ "${FUZZ_SECONDS:-5}" -gt 0 ]; then FUZZ_CONFIGURE_ONLY=1 ./fuzz/run.sh >/dev/null 2>&1 || true; fi
  } &
  early_configure=$!
fi
./scripts/build.sh -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DTARNBOLT_SANITIZED_TESTS_ELSEWHERE=$elsewhere
# (A configure that failed there fails again, and shows, where the build runs.)
if [ -n "$early_configure" ]; then wait "$early_configure" || true; rm -f "$early_configure_log"; fi
took "build"

# A test that fails among all the others at once is run again alone: the
# desktop tests share one machine with every other test, and a failure that
# does not come back alone is reported as unsteady (the run still passes),
# while one that does fails the run.
# CTest starts the longest tests first when it knows their times; a fresh
# build folder knows none and would start them in the order they are
# declared, the longest maybe last, so it is given the times of a run of this
# tree (tests/test-times.txt, seconds each, from a whole run on 8 cores;
# tests/test-times-sanitized.txt, from a run of the sanitized tests).
ctest_run() { # build dir, tests at once, ctest arguments...
  local dir=$1 jobs=$2 name=$1 times=tests/test-times.txt; shift 2
  case $dir in build) name="plain tests" ;; build-sanitize) name="sanitized tests" times=tests/test-times-sanitized.txt ;; esac
  if [ ! -f "$dir/Testing/Temporary/CTestCostData.txt" ]; then
    mkdir -p "$dir/Testing/Temporary"
    cp "$times" "$dir/Testing/Temporary/CTestCostData.txt"
  fi
  if (cd "$dir" && ctest --output-on-failure --parallel "$jobs" "$@"); then
    summary+=("$name: every test passed")
    return 0
  fi
  local first cases
  first=$(cut -d: -f2 "$dir/Testing/Temporary/LastTestsFailed.log" | tr '\n' ' ')
  # A desktop test runs again with only the cases that failed, where every
  # failed desktop test's program ended by itself with its failed cases named
  # and no sanitizer's report (a crash, a time-out or a report runs them
  # whole): one run again whole took two minutes for one case of fifteen.
  cases=$(failed_cases "$dir" "$first")
  # (Alone: after the work that runs beside the tests, if any, has ended.)
  if [ -n "${before_rerun:-}" ]; then "$before_rerun"; fi
  echo "== $dir: running again alone: $first${cases:+(only the cases $cases)}"
  # (On 8 cores or more two at a time: each still has the machine nearly to
  # itself, and two failed desktop tests take half as long again.)
  local again=1
  if [ "$(nproc)" -ge 8 ]; then again=2; fi
  if (cd "$dir" && TARNBOLT_TEST_RERUN_FILTER=$cases ctest --output-on-failure --parallel "$again" --rerun-failed "$@"); then
    summary+=("$name: passed when run again alone (unsteady under load): $first")
    return 0
  fi
  summary+=("$name: FAILED: $(cut -d: -f2 "$dir/Testing/Temporary/LastTestsFailed.log" | tr '\n' ' ')")
  failures+=("$(failure_digest "$name" "$dir/Testing/Temporary/LastTest.log")")
  return 1
}
# The failed cases of the failed desktop tests, as one gtest filter (A.b:C.d),
# from ctest's log; empty where one of them did not run to its end naming its
# failed cases, or a sanitizer reported in it. (The other tests run again
# whole: only tests/harness/with-desktop.sh reads the filter.)
failed_cases() { # build dir, the failed tests' names (space-separated)
  awk -v failed="$2" '
    BEGIN { n = split(failed, names, " "); for (i = 1; i <= n; i++) wanted[names[i]] = 1 }
    /^[0-9]+\/[0-9]+ Testing: / { test = $3; next }
    /^[0-9]+\/[0-9]+ Test: / { next }
    !(test in wanted) { next }
    /^Command: / { if (index($0, "with-desktop.sh") > 0) desktop[test] = 1 }
    /^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\./ { ended[test] = 1 }
    /ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer/ { reported[test] = 1 }
    /^\[  FAILED  \] [^ ]+.* \([0-9]+ ms\)$/ { name = $4; sub(/,$/, "", name); cases[test] = cases[test] " " name }
    END {
      all = ""
      for (t in wanted) {
        if (!desktop[t]) continue
        if (!ended[t] || reported[t] || cases[t] == "") exit
        n = split(cases[t], each, " ")
        for (i = 1; i <= n; i++) if (!(each[i] in taken)) { taken[each[i]] = 1; all = all (all == "" ? "" : ":") each[i] }
      }
      print all
    }
  ' "$1/Testing/Temporary/LastTest.log" 2>/dev/null || true
}
# What a failed test said, in short (its failing checks with a few lines
# each, a sanitizer's report, a time-out): shown again just above the
# summary, where the end of a long run's output still has it.
failures=()
failure_digest() { # name, ctest's log of the run again alone
  echo "-- $1:"
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { print; next }
    /^\[  FAILED  \]|Test timeout|Timeout|Segmentation fault|Aborted/ { print; left = 0; next }
    /: Failure$|ERROR: AddressSanitizer|runtime error:|SUMMARY: / { print; left = 6; next }
    left > 0 { print; left-- }
  ' "$2" 2>/dev/null | head -n 80
}
# The plain tests wait more than they compute (about a third of a core each,
# all at once on 8 cores): on fewer than 4 cores twice as many run at once as
# there are cores, and their time limits are doubled there (tests/CMakeLists.txt).
# Their waits for something to happen are stretched as much there
# (TARNBOLT_TEST_WAIT_SCALE, as the sanitized run's are): on 2 cores, four
# desktop tests at once took a scan, a first start or a contained trial past
# its plain wait, and each then ran again alone.
cores=$(nproc)
plain_jobs=$cores plain_wait_scale=1
if [ "$cores" -lt 4 ]; then plain_jobs=$((cores * 2)) plain_wait_scale=2; fi
# On 6 cores or more the plain tests leave most of them idle, so the
# sanitized build runs beside them, niced (a test's processes are always
# served first) and with two jobs fewer than there are cores, where the disk
# has room for both trees; the run waits for it before a failed test runs
# again alone, and before the package and the benchmarks, which want the
# machine to themselves. On fewer cores the tests keep every core busy and
# the build comes after them.
sanitized_beside=0 sanitized_built=0
if [ "${SANITIZE:-1}" != 0 ] && [ "$cores" -ge 6 ] && [ "$(free_gb)" -ge 30 ]; then
  sanitized_beside=1
  sanitized_log=$(mktemp)
  # The fuzz targets are built at the same time, on the same terms, with the
  # two jobs left (a failure there shows when the fuzzing step builds them
  # again): once the tests end, the two builds keep every core busy.
  {
    if [ "${FUZZ_SECONDS:-5}" -gt 0 ]; then
      CMAKE_BUILD_PARALLEL_LEVEL=2 FUZZ_BUILD_ONLY=1 nice -n 19 ./fuzz/run.sh >/dev/null 2>&1 &
    fi
    SANITIZE_BUILD_ONLY=1 SANITIZE_BUILD_JOBS=$((cores - 2)) nice -n 19 ./scripts/test-sanitized.sh >"$sanitized_log" 2>&1
    built=$?
    wait
    exit "$built"
  } &
  sanitized_pid=$!
fi
# Waits for the sanitized build beside the tests (once).
sanitized_wait() {
  if [ "$sanitized_beside" = 0 ] || [ -z "${sanitized_pid:-}" ]; then return 0; fi
  echo "== the sanitized build (beside the plain tests):"
  if wait "$sanitized_pid"; then
    sanitized_built=1
    tail -n 3 "$sanitized_log"
  else
    tail -n 40 "$sanitized_log"
  fi
  rm -f "$sanitized_log"
  sanitized_pid=
}
TARNBOLT_TEST_WAIT_SCALE=$plain_wait_scale before_rerun=sanitized_wait ctest_run build "$plain_jobs" --timeout 300 \
  "${plain_only[@]}" || status=1
sanitized_wait
if [ "$sanitized_beside" = 1 ]; then took "tests, with the sanitized build beside them"; else took "tests"; fi

# The Debian package: built from build/, checked, installed with apt-get,
# started from its desktop entry on a test desktop, purged (as root only;
# each step bounded, about two minutes in all).
package_log=$(mktemp)
package_report() { # the package test's exit status
  if [ "$1" = 0 ]; then
    if grep -q '^package-test: skipped' "$package_log"; then summary+=("package: $(grep -m1 '^package-test: skipped' "$package_log")")
    else summary+=("package: built, checked, installed, started from its desktop entry and purged"); fi
  else
    summary+=("package: FAILED (see the lines of package-test above)"); status=1
  fi
  rm -f "$package_log"
}

# Every benchmark once, briefly, so that none rots, and the figures that are
# ratios or growths in full, judged against limits looser than their goals.
# Where the sanitized build was made beside the tests (6 cores or more), the
# others, whose figures are not kept, run beside the sanitized tests, niced
# (a test's processes are served first); the run waits for them before a
# failed sanitized test runs again alone. The judged ones run without the
# tests; there the package's test runs beside them: it is a minute of a core
# or two, mostly waiting, and the judged figures are ratios measured in
# turns, a growth, a program's own idle CPU and a latency far under its limit
# (5.6 ms against 75 alone). On fewer cores the package comes first, alone.
brief_beside=0
if [ "$sanitized_beside" = 1 ] && [ "$sanitized_built" = 1 ]; then brief_beside=1; fi
bench_part=all bench_step=benchmarks
if [ "$brief_beside" = 1 ]; then
  bench_part=judged bench_step="judged benchmarks"
  timeout 1800 ./scripts/package-test.sh build >"$package_log" 2>&1 &
  package_pid=$!
else
  package_status=0
  timeout 1800 ./scripts/package-test.sh build 2>&1 | tee "$package_log" || package_status=${PIPESTATUS[0]}
  package_report "$package_status"
  took "package"
fi
if ./scripts/bench.sh --judge "$bench_part"; then summary+=("$bench_step: all ran; the judged figures within their limits"); else
  summary+=("$bench_step: FAILED (see the lines marked FAILED above)"); status=1; fi
if [ -n "${package_pid:-}" ]; then
  package_status=0
  wait "$package_pid" || package_status=$?
  echo "== the package (beside the judged benchmarks):"
  cat "$package_log"
  package_report "$package_status"
  took "package, with the judged benchmarks beside it"
else
  took "$bench_step"
fi
# Waits for the brief benchmarks beside the sanitized tests (once).
brief_wait() {
  if [ -z "${brief_pid:-}" ]; then return 0; fi
  echo "== the brief benchmarks (beside the sanitized tests):"
  if wait "$brief_pid"; then
    grep -E '^== ' "$brief_log" || true
    summary+=("brief benchmarks (beside the sanitized tests): all ran")
  else
    cat "$brief_log"
    summary+=("brief benchmarks (beside the sanitized tests): FAILED (see the lines marked FAILED above)"); status=1
  fi
  rm -f "$brief_log"
  brief_pid=
}

summary+=("disk: $(free_gb) GB free after the plain build's tests and benchmarks")

if [ "${SANITIZE:-1}" != 0 ]; then
  # The sanitized tree takes about 9 GB (and its compiler cache up to 4 GB).
  # Where the disk is short, the plain build's test and benchmark programs
  # go first: this run needs them no more, and a later build links them again.
  if [ "$sanitized_beside" = 0 ] && [ "$(free_gb)" -lt 16 ]; then
    find build/tests build/bench -type f -perm -u+x -size +1M -delete 2>/dev/null || true
    summary+=("disk: short; the plain build's test programs removed, $(free_gb) GB free")
  fi
  if [ "$sanitized_beside" = 0 ]; then
    if SANITIZE_BUILD_ONLY=1 ./scripts/test-sanitized.sh; then sanitized_built=1; fi
    took "sanitized build"
  fi
  if [ "$sanitized_built" = 1 ]; then
    if [ "$brief_beside" = 1 ]; then
      brief_log=$(mktemp)
      nice -n 10 ./scripts/bench.sh --judge brief >"$brief_log" 2>&1 &
      brief_pid=$!
    fi
    # shellcheck source=scripts/sanitizer-env.sh
    . ./scripts/sanitizer-env.sh
    # The compositing-manager runs of the desktop tests are left out here
    # (about seven minutes of a sanitized run in all): the same roads run
    # sanitized without it.
    # Only the tests marked SANITIZED are made there (see docs/development.md).
    # These compute (ASan): one test a core.
    before_rerun=brief_wait ctest_run build-sanitize "$cores" --timeout 600 -L sanitized -E '_compositor' || status=1
    brief_wait
    if [ "$brief_beside" = 1 ]; then took "sanitized tests, with the brief benchmarks beside them"; else took "sanitized tests"; fi
  else
    summary+=("sanitized build: FAILED"); status=1
  fi
fi

fuzz_seconds=${FUZZ_SECONDS:-5}
if [ "$fuzz_seconds" -gt 0 ]; then
  if ./fuzz/run.sh "$fuzz_seconds"; then summary+=("fuzzing: no finding"); else
    summary+=("fuzzing: FAILED (see the lines marked FAILED above)"); status=1; fi
  took "fuzzing"
fi

summary+=("disk: $(free_gb) GB free at the end")
t=$((SECONDS - run_start))
summary+=("$(awk -v t="$t" -v c="$(($(cpu_ticks) - run_cpu))" -v hz="$ticks" -v n="$(nproc)" \
  'BEGIN { printf "all: %dm%02ds, CPU %.1f core-min, on %d cores", t / 60, t % 60, c / hz / 60, n }')")
if [ "${#failures[@]}" -gt 0 ]; then
  echo
  echo "== What the failed tests said"
  printf '%s\n' "${failures[@]}"
fi
echo
echo "== Summary"
printf '   %s\n' "${summary[@]}"
exit "$status"
