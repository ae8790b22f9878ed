#!/usr/bin/env bash
# Runs clang-tidy with the checked-in .clang-tidy over the release build's compile database and
# prints each finding once (a header's findings come from every file that includes it); exits 1
# when there is a finding or a file does not compile with clang.
#
#   scripts/tidy.sh [FILE...]     (default: every source file of the compile database)
#
# The release build is configured first if it has no compile_commands.json yet. The database
# holds GCC's command lines: warning options that only GCC knows (-Wno-restrict, ...) are
# ignored rather than errors, and clang's own warnings are reported as findings, not as errors
# that stop the run. Takes a few seconds per file; the whole tree runs in a few minutes.
set -euo pipefail
# Files named on the command line are taken relative to where the script was started.
args=()
for f in "$@"; do args+=("$(realpath -- "$f")"); done
set -- "${args[@]}"
cd "$(dirname "$0")/.."
root="$PWD"
build=build/release
command -v clang-tidy >/dev/null ||
    { echo "tidy: clang-tidy is missing; run scripts/setup.sh" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] || cmake --preset release >/dev/null

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(sed -n 's|^ *"file": "\(.*\)",\{0,1\}$|\1|p' "$build/compile_commands.json" |
        grep -v "^$root/build/" | sed "s|^$root/||" | LC_ALL=C sort -u)
fi

jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 4 ] && jobs=4
results="$(mktemp -d)"
shims="$(mktemp -d)"
trap 'rm -rf "$results" "$shims"' EXIT
# clang-tidy 14 reads the sources with GCC 12's standard library, whose <source_location> declares
# nothing unless the compiler has __builtin_source_location (clang 15 on). Every file that
# includes engine/core/Threads.h would then fail to compile, so for the lint run only each file
# is read with this stand-in in front, built on the builtins clang 14 has. The build never sees it.
cat >"$shims/source_location.h" <<'EOF'
#pragma once
#include <source_location>
#if !defined(__cpp_lib_source_location)
namespace std {
struct source_location {
    static constexpr source_location current(const char* file = __builtin_FILE(),
                                             const char* function = __builtin_FUNCTION(),
                                             unsigned line = __builtin_LINE(),
                                             unsigned column = __builtin_COLUMN()) noexcept {
        source_location where;
        where._file = file;
        where._function = function;
        where._line = line;
        where._column = column;
        return where;
    }
    constexpr const char* file_name() const noexcept { return _file; }
    constexpr const char* function_name() const noexcept { return _function; }
    constexpr unsigned line() const noexcept { return _line; }
    constexpr unsigned column() const noexcept { return _column; }
    const char* _file = "";
    const char* _function = "";
    unsigned _line = 0;
    unsigned _column = 0;
};
}  // namespace std
#endif
EOF
# One result file per source file, so that parallel runs never mix their lines.
printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 1 sh -c '
    build="$0" results="$1" root="$2" shim="$3" file="$4"
    out="$results/$(printf "%s" "$file" | tr "/" "_")"
    status=0
    clang-tidy --quiet -p "$build" --extra-arg=-Wno-unknown-warning-option \
        --extra-arg=-Wno-error --extra-arg=-include --extra-arg="$shim" "$file" >"$out.raw" 2>&1 ||
        status=$?
    grep -E "^[^ ].*:[0-9]+:[0-9]+: (warning|error):|^error:" "$out.raw" |
        sed "s|^$root/||" >"$out" || true
    [ "$status" -eq 0 ] || echo "$file: clang-tidy stopped with status $status" >>"$out"
    rm -f "$out.raw"' "$build" "$results" "$root" "$shims/source_location.h"

mapfile -t findings < <(cat "$results"/* 2>/dev/null | LC_ALL=C sort -u)
if [ ${#findings[@]} -gt 0 ]; then
    printf '%s\n' "${findings[@]}"
    echo "tidy: ${#findings[@]} finding(s) in ${#files[@]} file(s)" >&2
    exit 1
fi
echo "tidy: ${#files[@]} file(s), no findings"
