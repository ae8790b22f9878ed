#!/usr/bin/env bash
# Installs what the project needs, checks the formatting and the include layers, builds the
# release, the address/undefined-behaviour sanitizer and the thread sanitizer builds, and runs
# every test in each; then builds the fuzz targets and runs each for HOTBOOT_FUZZ_SECONDS
# (default 5) on its corpus (scripts/fuzz.sh). This is the command CI runs. Builds with
# CMAKE_BUILD_PARALLEL_LEVEL jobs and runs CTEST_PARALLEL_LEVEL tests at once when they are set,
# otherwise one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "== checks: formatting and include layers"
scripts/check-format.sh
scripts/check-layers.sh
jobs="${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"
for preset in release asan tsan; do
  echo "== $preset: build"
  scripts/build.sh "$preset"
  echo "== $preset: test"
  ctest --preset "$preset" -j "$jobs"
done
echo "== fuzz: a short pass of every target"
scripts/fuzz.sh "${HOTBOOT_FUZZ_SECONDS:-5}"
echo "== all tests passed in the release and the two sanitizer builds, and the fuzz targets found nothing"
