#!/usr/bin/env bash
# Configures and builds one preset: scripts/build.sh [release|asan|tsan|clang-tsa]
# Builds with CMAKE_BUILD_PARALLEL_LEVEL jobs when it is set, otherwise with one job per core.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
