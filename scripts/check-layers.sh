#!/usr/bin/env bash
# Checks that every #include "..." of the project's C++ sources points down the layers: for each
# one that the layer table (scripts/layers.txt) does not allow, prints
#   FILE:LINE includes X, which is above its layer (FOLDER may include: ...)
# ("beside" instead of "above" when X's folder does not build on FILE's folder either: a sibling
# in the same layer, or another branch) and exits 1. Includes that name no file of the project (system and library headers) are not checked.
#
#   scripts/check-layers.sh [--quiet] [ROOT]
#
# ROOT defaults to the checkout this script is in. The sources are the git checkout's tracked and
# untracked, not ignored C++ files (so build folders are skipped); without git, every C++ file
# under the table's folders. The build runs this before compiling anything.
set -euo pipefail

quiet=0
if [ "${1:-}" = "--quiet" ]; then
    quiet=1
    shift
fi
root="${1:-$(dirname "$0")/..}"
cd "$root"
table=scripts/layers.txt
[ -f "$table" ] || { echo "check-layers: no layer table at $PWD/$table" >&2; exit 2; }

patterns=('*.h' '*.hh' '*.hpp' '*.inl' '*.c' '*.cc' '*.cpp' '*.cxx')
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- "${patterns[@]}" |
        while read -r f; do [ -f "$f" ] && echo "$f"; done | LC_ALL=C sort -u)
else
    folders=()
    while read -r folder _; do
        [ -d "$folder" ] && folders+=("$folder")
    done < <(grep -v '^[[:space:]]*\(#\|$\)' "$table")
    names=()
    for p in "${patterns[@]}"; do names+=(-o -name "$p"); done
    mapfile -t files < <(find "${folders[@]}" -type f \( "${names[@]:1}" \) | sed 's|^\./||' |
        LC_ALL=C sort -u)
fi

awk -v quiet="$quiet" -v table="$table" '
function folderOf(path,    best, f) {
    best = ""
    for (f in allow)
        if (index(path, f "/") == 1 && length(f) > length(best)) best = f
    return best
}
# Does the row of `folder` allow including `target`?
function allows(folder, target,    n, entries, i) {
    if (folder == target) return 1
    n = split(allow[folder], entries, " ")
    for (i = 1; i <= n; i++)
        if (entries[i] == "*" || entries[i] == target || index(target, entries[i] "/") == 1)
            return 1
    return 0
}
function exists(path,    line, r) {
    r = (getline line < path)
    if (r >= 0) close(path)
    return r >= 0
}
# Removes "." and "dir/.." segments, so a relative include names its file from the root.
function normalise(path,    n, parts, out, depth, i, result) {
    n = split(path, parts, "/")
    depth = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "." || parts[i] == "") continue
        if (parts[i] == ".." && depth > 0 && out[depth] != "..") { depth--; continue }
        out[++depth] = parts[i]
    }
    result = ""
    for (i = 1; i <= depth; i++) result = result (i > 1 ? "/" : "") out[i]
    return result
}
# The project file that an include names: from the root (how the project includes), or from the
# including file'"'"'s folder; "" for a header that is not the project'"'"'s.
function resolve(file, name,    dir, candidate) {
    if (exists(name)) return normalise(name)
    dir = file
    sub(/\/[^\/]*$/, "", dir)
    if (dir == file) dir = "."
    candidate = normalise(dir "/" name)
    if (exists(candidate)) return candidate
    return ""
}
BEGIN {
    while ((r = (getline line < table)) > 0) {
        sub(/#.*/, "", line)
        n = split(line, fields, " ")
        if (n == 0) continue
        entries = ""
        for (i = 2; i <= n; i++) entries = entries " " fields[i]
        allow[fields[1]] = entries
    }
    if (r < 0) { print "check-layers: cannot read " table > "/dev/stderr"; exit 2 }
}
FNR == 1 {
    files++
    own = folderOf(FILENAME)
    if (own == "") {
        printf "%s: is in no folder of %s; give its folder a row there\n", FILENAME, table
        failures++
    }
}
own != "" && /^[ \t]*#[ \t]*include[ \t]*"/ {
    name = $0
    sub(/^[^"]*"/, "", name)
    sub(/".*/, "", name)
    includes++
    target = resolve(FILENAME, name)
    if (target == "") next
    targetFolder = folderOf(target)
    if (targetFolder == "" || allows(own, targetFolder)) next
    where = allows(targetFolder, own) ? "above" : "beside"
    list = allow[own]
    sub(/^ /, "", list)
    rule = list == "" ? own " may include only its own files" : own " may include: " list
    printf "%s:%d: includes %s, which is %s its layer (%s)\n", FILENAME, FNR, name, where, rule
    failures++
}
END {
    if (failures) {
        fflush()
        printf "check-layers: %d place(s) break the layer table in %s\n", failures, table \
            > "/dev/stderr"
        exit 1
    }
    if (!quiet) printf "check-layers: %d files, %d includes, all within their layers\n", files, includes
}
' "${files[@]}"
