#!/bin/sh
# Builds the fuzz targets with clang and runs each one for a bounded time.
#
#   fuzz/run.sh [seconds]      seconds per target, 30 at most (default 20)
#
# Environment: FUZZ_BUILD_ONLY=1 (build, run nothing), FUZZ_CONFIGURE_ONLY=1 (configure only), FUZZ_BUILD_DIR (default: build-fuzz beside this folder),
# FUZZ_CXX (default: clang++-14, else clang++). The seed corpora in
# fuzz/corpus are only read; what a run finds goes to a scratch folder, and a
# failing input is kept as <build>/artifacts/<target>-crash-... . Exits
# non-zero when a target fails or the build fails.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-20}
case $seconds in
    '' | *[!0-9]*) echo "run.sh: seconds must be a whole number" >&2; exit 2 ;;
esac
[ "$seconds" -gt 30 ] && seconds=30
[ "$seconds" -lt 1 ] && seconds=1

build=${FUZZ_BUILD_DIR:-$here/../build-fuzz}
cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}
if [ -z "$cxx" ]; then
    echo "run.sh: no clang++ found (set FUZZ_CXX)" >&2
    exit 2
fi

generator=
command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
# shellcheck disable=SC2086
cmake -S "$here" -B "$build" $generator -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# FUZZ_CONFIGURE_ONLY=1: configured, nothing built (CI configures early).
[ "${FUZZ_CONFIGURE_ONLY:-0}" = 1 ] && exit 0
targets="fuzz_agent_events fuzz_json_value fuzz_command_reader fuzz_settings fuzz_stored_data fuzz_documents fuzz_desktop_entry fuzz_search_query"
# shellcheck disable=SC2086
cmake --build "$build" --target $targets
# FUZZ_BUILD_ONLY=1: the targets are built, none run (CI builds them early,
# beside its tests).
[ "${FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0

mkdir -p "$build/artifacts"
# Up to four targets run at once (fewer on fewer cores): each is bounded by
# its time, not by the CPU, and keeps a core busy. Their accounts are printed
# in the order below once all have ended.
cores=$(nproc 2>/dev/null || echo 1)
at_once=$cores
[ "$at_once" -gt 4 ] && at_once=4
logs=$(mktemp -d)
count=0
# Each target: its seeds, its dictionary (or none) and the longest input it
# makes (deep nesting and whole documents need room).
run() {
    target=$1 seeds=$2 dict=$3 max_len=$4
    count=$((count + 1))
    (
        work=$(mktemp -d)
        out="$logs/$count-$target"
        echo "== $target: ${seconds}s, inputs up to $max_len bytes" >"$out"
        set -- -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -max_len="$max_len" \
            -artifact_prefix="$build/artifacts/$target-"
        [ -n "$dict" ] && set -- "$@" -dict="$dict"
        # libFuzzer's running account is long: only a failing target's shows
        # (its last lines, with the finding), a passing one's final figures only.
        log=$(mktemp)
        if "$build/$target" "$@" "$work" "$seeds" >"$log" 2>&1; then
            grep -E '^(stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb)' "$log" >>"$out" || true
        else
            tail -n 60 "$log" >>"$out"
            touch "$out.failed"
        fi
        rm -rf "$work" "$log"
    ) &
    [ $((count % at_once)) -eq 0 ] && wait
    return 0
}
run fuzz_agent_events "$here/corpus/events" "$here/events.dict" 65536
run fuzz_json_value "$here/corpus/json" "$here/json.dict" 262144
run fuzz_command_reader "$here/corpus/commands" "$here/commands.dict" 16384
run fuzz_settings "$here/corpus/settings" "$here/json.dict" 262144
run fuzz_stored_data "$here/corpus/stored" "$here/json.dict" 131072
run fuzz_documents "$here/corpus/documents" "$here/documents.dict" 131072
run fuzz_desktop_entry "$here/corpus/desktop" "" 16384
run fuzz_search_query "$here/corpus/search" "$here/search.dict" 4096
wait
status=0
for out in $(ls "$logs" | grep -v '\.failed$' | sort -n); do
    cat "$logs/$out"
    if [ -e "$logs/$out.failed" ]; then
        echo "== ${out#*-} FAILED (input kept in $build/artifacts)" >&2
        status=1
    fi
done
rm -rf "$logs"
exit $status
