#!/usr/bin/env bash
# Runs scripts/tidy.sh on the C++ sources a branch changes: those changed since the merge base
# with origin/main, or, where there is no such branch or the branch is main itself (a fresh
# clone of main), those of the last commit. A changed header brings the source file of its name
# when there is one (the header's findings come through the files that include it). Files that
# the release build does not compile (fuzz/) are left out.
#
#   scripts/tidy-changed.sh [BASE]       (BASE: a commit to compare with instead)
set -euo pipefail
cd "$(dirname "$0")/.."
head="$(git rev-parse HEAD)"
base="${1:-}"
if [ -z "$base" ] && git rev-parse -q --verify origin/main >/dev/null; then
  base="$(git merge-base HEAD origin/main || true)"
fi
if [ -z "$base" ] || [ "$base" = "$head" ]; then
  if git rev-parse -q --verify HEAD~1 >/dev/null; then
    base="HEAD~1"
  else
    base="$(git hash-object -t tree /dev/null)"  # a single commit: all of it
  fi
fi

# Only files the release build compiles have a command line to read them with (not fuzz/).
[ -f build/release/compile_commands.json ] || cmake --preset release >/dev/null
mapfile -t changed < <(git diff --name-only --diff-filter=ACMR "$base" HEAD -- '*.cpp' '*.h')
files=()
for f in "${changed[@]}"; do
  case "$f" in
    *.h) f="${f%.h}.cpp" ;;
  esac
  [ -f "$f" ] && grep -q "\"file\": \"$PWD/$f\"" build/release/compile_commands.json &&
    files+=("$f")
done
[ ${#files[@]} -gt 0 ] || { echo "tidy: no C++ source changed since $base"; exit 0; }
mapfile -t files < <(printf '%s\n' "${files[@]}" | LC_ALL=C sort -u)
echo "tidy: ${#files[@]} file(s) changed since $(git rev-parse --short "$base")"
exec scripts/tidy.sh "${files[@]}"
