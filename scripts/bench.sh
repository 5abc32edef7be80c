#!/usr/bin/env bash
# Runs every benchmark once, in one run on this machine, and prints the
# README's figures ("FIGURE <name> <value>" lines of each benchmark) as a
# table at the end. The benchmarks that need a desktop run inside the test
# desktop. Build first (scripts/build.sh).
#
#   scripts/bench.sh           the full run whose figures the README quotes
#   scripts/bench.sh --quick   each benchmark briefly, so that none rots
#                              (no figure is judged, but a benchmark that
#                              fails to run fails it)
#   scripts/bench.sh --judge   as --quick, but the figures that are ratios or
#                              growths are measured in full and judged (CI
#                              runs this): it fails, naming the figure, when
#                              the start-up ratio (with and without
#                              SSL_CERT_FILE/SSL_CERT_DIR) is over 2.0x, the
#                              memory growth after 200 requests over 15 %, the
#                              command window's later openings over 75 ms
#                              press to pixels at the median, or the idle CPU
#                              (20 s still) over 0.3 % of one core, the
#                              content search's road (agent start to result
#                              sent, 50,000 files) slower than 1.5 times rg,
#                              and when one of them is not a number (nan). The limits
#                              are looser than the goals the benchmarks print,
#                              so that a loaded machine does not fail them.
#   scripts/bench.sh --judge judged   the judged ones only, measured and judged
#   scripts/bench.sh --judge brief    the others only, briefly (scripts/test.sh
#                              runs them beside the sanitized tests on 6 cores
#                              or more: no figure of theirs is kept)
set -uo pipefail
cd "$(dirname "$0")/.."
quick=0
judge=0
part=all
if [ "${1:-}" = "--quick" ]; then quick=1; fi
if [ "${1:-}" = "--judge" ]; then quick=1; judge=1; part=${2:-all}; fi
case $part in all | judged | brief) ;; *) echo "bench.sh: --judge takes judged or brief, not $part" >&2; exit 2 ;; esac
bench=build/bench
desktop=tests/harness/with-desktop.sh
out=build/bench-results
if [ "$part" = brief ]; then out=build/bench-results-brief; fi
mkdir -p "$out"
rm -f "$out"/*.txt "$out"/*.failed

quickflags=()
if [ "$quick" = 1 ]; then
  export TARNBOLT_BENCH_QUICK=1
  quickflags=(--quick)
fi
gbench=()
if [ "$quick" = 1 ]; then gbench=(--benchmark_min_time=0.01); fi

status=0
# Each benchmark's line gives its wall time, so that a slow one shows. A
# benchmark that fails leaves a mark beside its output (it may have run in
# the background).
run() { # name, command...
  local name=$1 start=$SECONDS report; shift
  if ! "$@" >"$out/$name.txt" 2>&1; then
    touch "$out/$name.failed"
    report="== $name ($((SECONDS - start)) s)"$'\n'"   FAILED (output in $out/$name.txt):"$'\n'"$(tail -n 20 "$out/$name.txt")"
  else
    report="== $name ($((SECONDS - start)) s)"$'\n'"$(grep -E '^(FIGURE|  [a-z]|The process)' "$out/$name.txt" | grep -v '^FIGURE' | head -n 20)"
  fi
  printf '%s\n' "$report"
}
# In the brief runs no figure but the judged ones is kept, so the others run
# several at once (half as many as there are cores, at least two; each that
# needs a desktop on a test desktop of its own), the longest first: on 8
# cores they take about half as long. The full run measures each alone.
at_once=1
if [ "$quick" = 1 ]; then
  at_once=$(($(nproc) / 2))
  if [ "$at_once" -lt 2 ]; then at_once=2; fi
fi
brief() { # name, command...
  if [ "$at_once" -le 1 ]; then run "$@"; return; fi
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do wait -n; done
  run "$@" &
}

if [ "$part" = brief ]; then
  :
elif [ "$judge" = 1 ]; then
  # The judged figures, each benchmark at its full size for them. The idle
  # one runs beside the others: its figure is the still program's own CPU
  # time, which their work leaves as it is, and it takes next to none of
  # theirs (20 s of a program that waits).
  run input_bench          env -u TARNBOLT_BENCH_QUICK "$desktop" "$bench/input_bench" --still-only &
  run startup_bench        env -u TARNBOLT_BENCH_QUICK "$desktop" "$bench/startup_bench" --rounds 7
  # (--quick: one first opening in a new process instead of nine, not
  # judged; the judged later openings keep their 40 turns.)
  run command_window_bench env -u TARNBOLT_BENCH_QUICK "$desktop" "$bench/command_window_bench" --quick \
    --benchmark_filter=Reopening/offline:0
  run memory_bench         env -u TARNBOLT_BENCH_QUICK "$desktop" "$bench/memory_bench"
  # The road of a content search against rg on 50,000 small files, in
  # turns: a ratio that holds on any number of cores. The tree is kept in the
  # build folder for the next run (made in about 12 s; removing it took a
  # minute on this machine's disk under load).
  run search_road_bench    env -u TARNBOLT_BENCH_QUICK "$bench/search_bench" --road --files 50000 \
    --dir build/bench-trees
else
  run startup_bench        "$desktop" "$bench/startup_bench" "${quickflags[@]}"
  run command_window_bench "$desktop" "$bench/command_window_bench" "${quickflags[@]}"
fi
# The longest first (seconds each, brief, on 2 cores: speech 85, form
# filling 43, service 32, routine scheduler 28, pictures 17, page scripts 14,
# island 13, notch 11, the rest under 10).
if [ "$part" != judged ]; then
  brief speech_bench         "$desktop" "$bench/speech_bench"
  brief form_fill_bench      "$desktop" "$bench/form_fill_bench"
  brief server_bench         "$bench/server_bench" "${quickflags[@]}"
  brief routine_scheduler_bench "$bench/routine_scheduler_bench" "${gbench[@]}"
  if [ "$judge" = 0 ]; then
    brief memory_bench       "$desktop" "$bench/memory_bench" "${quickflags[@]}"
    brief input_bench        "$desktop" "$bench/input_bench" "${quickflags[@]}"
  fi
  brief image_classify_bench "$bench/image_classify_bench" "${quickflags[@]}"
  brief page_scripts_bench   "$bench/page_scripts_bench"
  brief island_bench         "$desktop" "$bench/island_bench" "${quickflags[@]}"
  brief notch_bench          "$desktop" "$bench/notch_bench" "${quickflags[@]}"
  brief glow_bench           "$desktop" "$bench/glow_bench" "${quickflags[@]}"
  brief clipboard_bench      "$desktop" "$bench/clipboard_bench" "${gbench[@]}"
  brief command_window_bench_compositor env TARNBOLT_TEST_COMPOSITOR=1 "$desktop" "$bench/command_window_bench" \
    "${quickflags[@]}" --benchmark_filter=Reopening/offline:0
  brief ocr_bench            "$bench/ocr_bench" "${gbench[@]}"
  brief gesture_bench        "$bench/gesture_bench" "${gbench[@]}"
  brief accessibility_bench  "$desktop" "$bench/accessibility_bench" "${gbench[@]}"
  brief stream_memory_bench  "$bench/stream_memory_bench" "${gbench[@]}"
  brief results_bench        "$desktop" "$bench/results_bench" "${gbench[@]}"
  brief search_bench         "$bench/search_bench" "${quickflags[@]}"
  brief hotkey_bench         "$desktop" "$bench/hotkey_bench" "${gbench[@]}"
  brief agent_bench          "$bench/agent_bench" "${gbench[@]}"
  brief contain_bench        "$bench/contain_bench"
fi
wait
if compgen -G "$out/*.failed" >/dev/null; then status=1; fi

echo
echo "Figures ($(nproc) cores, $(uname -m), $(date -u +%Y-%m-%d); load average $(cut -d' ' -f1-3 /proc/loadavg)):"
# "FIGURE <name> <value> [goal: ...]": the goal, when given, beside the value.
cat "$out"/*.txt | grep -h '^FIGURE' | awk '{ goal = ""; if (NF > 3) { goal = $0; sub(/^FIGURE +[^ ]+ +[^ ]+ +/, "", goal) }
  printf "| %-28s | %s | %s |\n", $2, $3, goal }'

if [ "$judge" = 1 ] && [ "$part" != brief ]; then
  echo
  echo "Judged figures (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
  judged() { # figure, limit, what it is[, "under" for a floor]
    local value
    value=$(cat "$out"/*.txt | grep -h "^FIGURE $1 " | awk '{ print $3 }' | head -n 1)
    if [ -z "$value" ]; then
      echo "   FAILED: $3: no figure $1 (its benchmark did not run through)"; status=1
    elif ! [[ "$value" =~ ^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$ ]]; then
      # nan, inf or a word: a figure that was not measured is no pass.
      echo "   FAILED: $3: \"$value\" is not a number ($1)"; status=1
    elif [ "${4:-}" = under ] && awk -v v="$value" -v l="$2" 'BEGIN { exit !(v + 0 < l + 0) }'; then
      echo "   FAILED: $3: $value, under the floor of $2 ($1)"; status=1
    elif [ "${4:-}" != under ] && awk -v v="$value" -v l="$2" 'BEGIN { exit !(v + 0 > l + 0) }'; then
      echo "   FAILED: $3: $value, over the limit of $2 ($1)"; status=1
    elif [ "${4:-}" = under ]; then
      echo "   $3: $value, not under the floor of $2 ($1)"
    else
      echo "   $3: $value, within the limit of $2 ($1)"
    fi
  }
  judged_at_least() { judged "$1" "$2" "$3" under; }
  judged startup_ratio 2.0 "start-up to the tray icon against the minimal tray program (x)"
  judged startup_cert_env_ratio 2.0 "the same with SSL_CERT_FILE/SSL_CERT_DIR naming the system's store (x)"
  judged memory_growth_percent 15 "memory growth after 200 requests, panels closed (%)"
  judged later_opening_press_to_pixels_ms 75 "command window's later openings, press to pixels at the median (ms)"
  judged input_idle_cpu_percent 0.3 "idle CPU, 20 s still (% of one core)"
  judged_at_least search_road_rg_ratio 0.67 "content search, agent start to result sent, against rg -l -u -i (rg's time / ours)"
fi
exit "$status"
