#!/usr/bin/env bash
# Builds the tests marked SANITIZED (label "sanitized", listed in
# docs/development.md) with AddressSanitizer and UndefinedBehaviorSanitizer
# into ./build-sanitize and runs them there: a use after free, an overflow or
# undefined behaviour on their roads fails the run. scripts/test.sh runs it
# after the plain tests (SANITIZE=0 skips it). Configured with
# -DTARNBOLT_SANITIZE_ALL_TESTS=ON (first configure), the folder makes every
# test; ctest -LE sanitized then runs the others.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tarnbolt-ccache}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# The tests' precompiled header (cmake/TestPch.cmake): the cache takes a
# source compiled with it only with these (the header is made anew in a
# fresh build folder, so its time stamps always differ).
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-4G}"
# A compile that misses the cache goes without a run of the preprocessor
# first: in depend mode ccache takes the headers from the compiler's own
# dependency list (-MD). With an empty cache a compile took 6 % more CPU in
# the default mode than without ccache, none more in this one
# (docs/development.md). CCACHE_NODEPEND=1 turns it off.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
if [ ! -f build-sanitize/build.ninja ]; then
  # -Og keeps the stacks readable and the run as quick as -O1 (the sanitized
  # tests took 2,152 s of CPU against 2,179), and the build a third quicker
  # (29.6 core-minutes against about 46); line tables (-g1) are all a report
  # needs and keep the build a few GB smaller.
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -Og" \
    -DTARNBOLT_SANITIZE=ON -DTARNBOLT_BUILD_BENCH=OFF
fi
# SANITIZE_CONFIGURE_ONLY=1 stops here (scripts/test.sh configures early).
if [ "${SANITIZE_CONFIGURE_ONLY:-0}" = 1 ]; then exit 0; fi
# SANITIZE_BUILD_JOBS: compiles at once (all the cores by default).
cmake --build build-sanitize --parallel "${SANITIZE_BUILD_JOBS:-$(nproc)}"

# SANITIZE_BUILD_ONLY=1 stops here (scripts/test.sh runs the tests itself).
if [ "${SANITIZE_BUILD_ONLY:-0}" = 1 ]; then exit 0; fi
. ./scripts/sanitizer-env.sh
cd build-sanitize
# (Without the compositing-manager runs: see scripts/test.sh.)
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -L sanitized -E '_compositor'
