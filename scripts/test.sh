#!/usr/bin/env bash
# Installs what the project needs, checks the formatting and the include layers, runs clang-tidy
# on the C++ files the branch changes (scripts/tidy-changed.sh), builds the release, the
# address/undefined-behaviour sanitizer and the thread sanitizer builds, and runs every test in
# each: the unit tests first, then the integration and slow ones (tests/CMakeLists.txt gives the
# labels), then, when run as root, the permission tests as nobody (scripts/unprivileged-tests.sh).
# ctest writes a JUnit report of each run to build/PRESET/junit-*.xml. The release build's
# benchmarks run once each (scripts/bench-smoke.sh); clang runs its thread-safety analysis on
# every source of the program (the clang-tsa preset: diagnostics only, no code); then the fuzz targets are built and
# each runs for HOTBOOT_FUZZ_SECONDS (default 5) on its corpus (scripts/fuzz.sh). This is the
# command CI runs. Builds with CMAKE_BUILD_PARALLEL_LEVEL jobs and runs CTEST_PARALLEL_LEVEL
# tests at once when they are set, otherwise one per core.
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
  if [ "$preset" = release ]; then
    echo "== clang-tidy: the files this branch changes"
    scripts/tidy-changed.sh
  fi
  echo "== $preset: unit tests"
  ctest --preset "$preset" -j "$jobs" -L '^unit$' --output-junit "$PWD/build/$preset/junit-unit.xml"
  echo "== $preset: integration and slow tests"
  ctest --preset "$preset" -j "$jobs" -LE '^unit$' \
    --output-junit "$PWD/build/$preset/junit-integration.xml"
  echo "== $preset: the permission tests as an unprivileged user"
  scripts/unprivileged-tests.sh "$preset"
  if [ "$preset" = release ]; then
    echo "== benchmarks: each once, briefly"
    scripts/bench-smoke.sh
    echo "== clang-tsa: clang's thread-safety analysis of every source of the program"
    scripts/build.sh clang-tsa
  fi
done
echo "== fuzz: a short pass of every target"
scripts/fuzz.sh "${HOTBOOT_FUZZ_SECONDS:-5}"
echo "== all tests passed in the release and the two sanitizer builds, the benchmarks ran, clang's thread-safety analysis and clang-tidy found nothing, and the fuzz targets found nothing"
