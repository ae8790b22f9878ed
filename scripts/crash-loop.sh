#!/usr/bin/env bash
# The long crash test: kills the real client at random moments of an update ROUNDS times
# (default 200) and checks after every kill that the local manifest vouches only for files that
# match it, then that a last run finishes the update. CI runs a short version of the same test.
#   scripts/crash-loop.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release >/dev/null
export HOTBOOT_BINARY="$PWD/build/release/app/hotboot"
HOTBOOT_CRASH_ROUNDS="${1:-200}" build/release/tests/hotboot_app_tests --gtest_filter='CrashTest.*'
