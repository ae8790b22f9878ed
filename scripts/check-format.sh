#!/usr/bin/env bash
# Checks every tracked C++ file against the checked-in .clang-format and lists the files that
# differ; exits 1 if there is one. Fix a listed file with `clang-format -i FILE`.
#
#   scripts/check-format.sh [FILE...]     (default: every tracked C++ file)
set -euo pipefail
# Files named on the command line are taken relative to where the script was started.
args=()
for f in "$@"; do args+=("$(realpath -- "$f")"); done
set -- "${args[@]}"
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null ||
    { echo "check-format: clang-format is missing; run scripts/setup.sh" >&2; exit 2; }

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files -- '*.h' '*.hh' '*.hpp' '*.inl' '*.c' '*.cc' '*.cpp' '*.cxx')
fi

jobs="$(nproc 2>/dev/null || echo 2)"
mapfile -t differing < <(printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 8 sh -c '
    for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh |
    LC_ALL=C sort)

if [ ${#differing[@]} -gt 0 ]; then
    echo "check-format: ${#differing[@]} of ${#files[@]} files differ from .clang-format:" >&2
    printf '  %s\n' "${differing[@]}" >&2
    echo "check-format: format them with: clang-format -i FILE..." >&2
    exit 1
fi
echo "check-format: ${#files[@]} files match .clang-format"
