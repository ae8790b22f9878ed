#!/usr/bin/env bash
# Runs the tests that need folder permissions to hold as the unprivileged user nobody:
#
#   scripts/unprivileged-tests.sh PRESET       (release, asan or tsan; built already)
#
# Root writes through read-only folders, so these tests skip themselves when the suite runs as
# root, as it does in CI. Run as root, this script runs them again with setpriv (util-linux) as
# nobody:nogroup without supplementary groups, and fails if one fails or skips. Run as any other
# user it does nothing: they ran in the suite.
#
# The build folder may sit where nobody cannot reach it (a clone under /root), so each test
# program is copied into a fresh folder that nobody can read, with a temporary folder (TMPDIR)
# of nobody's own beside it. The programs need nothing else of the build folder. GoogleTest's
# report of each run is copied to build/PRESET/junit-unprivileged-PROGRAM.xml.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:?usage: scripts/unprivileged-tests.sh PRESET}"
build="build/$preset"

# program (hotboot_NAME_tests) and the tests of it that need the permissions
tests=(
  "engine_io PreferencesTest.AnUnwritableFolderKeepsValuesInMemory"
  "pipeline DownLoadTaskWriteTest.AReadOnlyFolderFailsTheRequestUntilItIsWritable"
)

if [ "$(id -u)" -ne 0 ]; then
  echo "unprivileged: not running as root; the permission tests ran in the suite"
  exit 0
fi
command -v setpriv >/dev/null ||
  { echo "unprivileged: setpriv is missing; run scripts/setup.sh (it installs util-linux)" >&2; exit 2; }
id nobody >/dev/null 2>&1 && getent group nogroup >/dev/null ||
  { echo "unprivileged: the user nobody or the group nogroup is missing on this machine" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
status=0
for entry in "${tests[@]}"; do
  read -r name filter <<<"$entry"
  program="hotboot_${name}_tests"
  [ -x "$build/tests/$program" ] ||
    { echo "unprivileged: $build/tests/$program is missing; build first: scripts/build.sh $preset" >&2; exit 2; }
  install -m 755 "$build/tests/$program" "$work/$program"
  home="$work/$name-home"
  install -d -m 700 -o nobody -g nogroup "$home"
  out="$work/$name.out"
  if setpriv --reuid=nobody --regid=nogroup --clear-groups \
      env TMPDIR="$home" HOME="$home" "$work/$program" --gtest_filter="$filter" \
      --gtest_output="xml:$home/report.xml" >"$out" 2>&1 &&
      ! grep -q '^\[  SKIPPED \]' "$out" && grep -q '^\[  PASSED  \] 1 test' "$out"; then
    echo "unprivileged: $filter passed as nobody"
  else
    cat "$out"
    echo "unprivileged: $filter failed or skipped as nobody" >&2
    status=1
  fi
  [ -f "$home/report.xml" ] && cp "$home/report.xml" "$build/junit-unprivileged-$name.xml"
done
exit "$status"
