#!/usr/bin/env bash
# Script host benchmarks, against a bare Mono embedding doing the same work in the same run.
#
#   bench/scripthost.sh
#
#   start    runtime start + load + entry (a logic subscribing one handler), in ms, median of 31
#            processes each: the host vs Mono's API alone (goal <= 1.2x)
#   raise    ActionMain.OnUpdate raised from C++ with one managed handler vs invoking that
#            handler's delegate with the runtime's own invoke (goal <= 2x)
#   json     Engine.Json.Parse and Write from the logic, of a 1 KiB, 64 KiB and 4 MiB document
#            (HOTBOOT_BENCH_MANAGED_MODE=interpreter: in the managed interpreter)
#   memory   RSS over 3,000 load-and-drop cycles and 3,000 failing entries, beside the same
#            cycles with Mono's API alone (Mono's own share)
# Needs a release build (scripts/build.sh release).
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/release/bench/hotboot_scripthost_bench
[ -x "$bench" ] || scripts/build.sh release >/dev/null

# The two starts alternate, so that whatever else the machine does weighs on both alike.
starts=$(for _ in $(seq 31); do echo "bare $("$bench" start-bare)"; echo "host $("$bench" start-host)"; done)
median() { echo "$starts" | awk -v k="$1" '$1 == k { print $2 }' | sort -n | sed -n 16p; }
bare=$(median bare)
host=$(median host)
echo "start: host $host ms, bare Mono $bare ms: $(echo "scale=2; $host / $bare" | bc)x"
"$bench" --benchmark_min_time=1 2>/dev/null | grep '^BM_'
"$bench" cycles 3000
"$bench" cycles-bare 3000
"$bench" failing 3000
