#!/usr/bin/env bash
# Configures and builds Tarnbolt into ./build (incremental; ccache when present).
# TARNBOLT_BUILD_DIR names another folder; arguments go to the first configure
# of a folder (e.g. -DTARNBOLT_BUILD_TESTS=OFF -DTARNBOLT_BUILD_BENCH=OFF).
# Compiler warnings in our own code fail the build (TARNBOLT_WERROR=OFF in the
# environment turns that off for a local experiment). TARNBOLT_BUILD_JOBS limits
# the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tarnbolt-ccache}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# The tests' precompiled header (cmake/TestPch.cmake): the cache takes a
# source compiled with it only with these (the header is made anew in a
# fresh build folder, so its time stamps always differ).
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-2G}"
# A compile that misses the cache goes without a run of the preprocessor
# first: in depend mode ccache takes the headers from the compiler's own
# dependency list (-MD). With an empty cache a compile took 6 % more CPU in
# the default mode than without ccache, none more in this one
# (docs/development.md). CCACHE_NODEPEND=1 turns it off.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
werror="${TARNBOLT_WERROR:-ON}"
dir="${TARNBOLT_BUILD_DIR:-build}"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNBOLT_WERROR="$werror" "$@"
elif ! grep -q "^TARNBOLT_WERROR:BOOL=$werror\$" "$dir/CMakeCache.txt"; then
  cmake -S . -B "$dir" -DTARNBOLT_WERROR="$werror" "$@"
fi
cmake --build "$dir" --parallel "${TARNBOLT_BUILD_JOBS:-$(nproc)}"
