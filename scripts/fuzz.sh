#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, ASan + UBSan) and runs each for
# SECONDS on its checked-in corpus, with its dictionary:
#
#   scripts/fuzz.sh SECONDS [TARGET...]      (default: every target of fuzz/)
#
# TARGET is a name of fuzz/CMakeLists.txt (json, manifest, archive, ...); its seeds are in
# fuzz/corpus/TARGET/, which is only read. What a run adds to the corpus, its log and its
# findings are in build/fuzz/run/TARGET/ (corpus/, log, findings/; FUZZ_RUN_DIR for another
# folder than build/fuzz/run), kept between runs so that a longer run goes on from the last one.
# FUZZ_JOBS targets run at once (default: one per CPU this script may use, at most 4), each
# pinned to one of those CPUs. A finding (a crash, a leak, undefined behaviour, a time-out of
# FUZZ_TIMEOUT seconds, default 10, an allocation over 512 MiB) leaves its input in findings/,
# and the script ends with 1 and the command that reproduces it.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
runs_dir="${FUZZ_RUN_DIR:-$root/build/fuzz/run}"

usage() { echo "usage: scripts/fuzz.sh SECONDS [TARGET...]" >&2; exit 2; }
[ $# -ge 1 ] || usage
seconds="$1"
shift
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || usage

echo "== fuzz: build"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

bin="$root/build/fuzz/fuzz"
if [ $# -eq 0 ]; then
    mapfile -t targets < <(cd "$bin" && ls fuzz_* | sed 's/^fuzz_//' | LC_ALL=C sort)
else
    targets=("$@")
fi
for target in "${targets[@]}"; do
    [ -x "$bin/fuzz_$target" ] || {
        echo "fuzz: no target $target; the targets are: $(cd "$bin" && ls fuzz_* | sed 's/^fuzz_//' | tr '\n' ' ')" >&2
        exit 2
    }
done

# The CPUs this script may use ("0-3,8" as taskset prints them), one per job.
cpus=()
if command -v taskset >/dev/null; then
    IFS=, read -ra ranges <<<"$(taskset -cp $$ | sed 's/.*: //')"
    for range in "${ranges[@]}"; do
        if [[ "$range" == *-* ]]; then
            for ((c = ${range%-*}; c <= ${range#*-}; c++)); do cpus+=("$c"); done
        else
            cpus+=("$range")
        fi
    done
fi
[ ${#cpus[@]} -gt 0 ] || cpus=(none)
parallel="${FUZZ_JOBS:-$((${#cpus[@]} < 4 ? ${#cpus[@]} : 4))}"
[ "$parallel" -ge 1 ] || parallel=1
timeout="${FUZZ_TIMEOUT:-10}"

# Runs one target; its exit status is libFuzzer's (non-zero: a finding).
run_target() {
    local target="$1" cpu="$2"
    local run="$runs_dir/$target"
    mkdir -p "$run/corpus" "$run/findings"
    local dict="$run/dict"
    cat "$root/fuzz/dict/json.dict" >"$dict"
    [ -f "$root/fuzz/dict/$target.dict" ] && cat "$root/fuzz/dict/$target.dict" >>"$dict"
    local pin=()
    [ "$cpu" != none ] && pin=(taskset -c "$cpu")
    "${pin[@]}" "$bin/fuzz_$target" -max_total_time="$seconds" -timeout="$timeout" \
        -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
        -artifact_prefix="$run/findings/" -dict="$dict" \
        "$run/corpus" "$root/fuzz/corpus/$target" >"$run/log" 2>&1
}

echo "== fuzz: ${#targets[@]} target(s), $seconds s each, $parallel at once"
declare -A pids=()
failed=()
report() {
    local target="$1" status="$2" run="$runs_dir/$1"
    local runs speed
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log" | tail -1)"
    speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$run/log" | tail -1)"
    if [ "$status" -eq 0 ]; then
        printf 'fuzz: %-16s %10s runs, %6s runs/s, corpus %s\n' "$target" "${runs:-?}" \
            "${speed:-?}" "$(ls "$run/corpus" | wc -l)"
        return
    fi
    failed+=("$target")
    echo "fuzz: $target FOUND A FAULT (exit $status); its log: $run/log"
    grep -m1 -E '^(==[0-9]+==ERROR|SUMMARY|hotboot fuzz: broken)' "$run/log" | sed 's/^/  /' || true
    local finding
    finding="$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$run/log" | tail -1)"
    if [ -n "$finding" ]; then
        echo "  reproduce: $bin/fuzz_$target $finding"
        echo "  (with HOTBOOT_FUZZ_LOG=1 the reader's log lines go to standard error)"
    fi
}
declare -A cpu_of=()
free_cpus=()
for ((i = 0; i < parallel; i++)); do free_cpus+=("${cpus[$((i % ${#cpus[@]}))]}"); done
# Waits for one running target, reports it and gives its CPU back.
reap() {
    local done_pid status
    set +e
    wait -n -p done_pid "${!pids[@]}"
    status=$?
    set -e
    report "${pids[$done_pid]}" "$status"
    free_cpus+=("${cpu_of[$done_pid]}")
    unset "pids[$done_pid]" "cpu_of[$done_pid]"
}
for target in "${targets[@]}"; do
    while [ ${#pids[@]} -ge "$parallel" ]; do reap; done
    cpu="${free_cpus[0]}"
    free_cpus=("${free_cpus[@]:1}")
    run_target "$target" "$cpu" &
    pids[$!]="$target"
    cpu_of[$!]="$cpu"
done
while [ ${#pids[@]} -gt 0 ]; do reap; done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: ${#failed[@]} target(s) found faults: ${failed[*]}" >&2
    exit 1
fi
echo "== fuzz: no finding in ${#targets[@]} target(s)"
