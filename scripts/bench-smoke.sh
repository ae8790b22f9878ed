#!/usr/bin/env bash
# Runs every benchmark of bench/ once, as briefly as it runs, so that none stops working unseen:
# a benchmark that fails, crashes or measures nothing fails the script. The figures mean nothing
# here (one iteration of the cheapest cases, on a busy machine); bench/*.sh measure.
#
#   scripts/bench-smoke.sh        (needs the release build: scripts/build.sh release)
#
# The Google Benchmark programs run a filter of their cheapest cases for a millisecond each; the
# script host's and the logic step's programs run each of their modes at their smallest size.
# bench/downloads.sh and bench/scripthost.sh are left out: each takes minutes and gigabytes at
# its smallest; the programs they drive (hotboot_scripthost_bench, the delay proxy's build) are
# covered here. bench/warmstart.sh runs once, with one warm boot (a few seconds).
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/release/bench
[ -d "$bench" ] || { echo "bench-smoke: $bench is missing; run scripts/build.sh release" >&2; exit 2; }
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
failed=0

# run NAME EXPECTED COMMAND...: runs COMMAND and checks that it ended well and printed EXPECTED.
run() {
  local name="$1" expected="$2"
  shift 2
  local start=$SECONDS
  if "$@" >"$out" 2>&1 && grep -q -- "$expected" "$out"; then
    echo "bench-smoke: $name ($((SECONDS - start)) s)"
  else
    cat "$out"
    echo "bench-smoke: $name failed or printed no \"$expected\": $*" >&2
    failed=1
  fi
}

gbench=(--benchmark_min_time=0.001)
run frame BM_ "$bench/hotboot_frame_bench" "${gbench[@]}" \
  --benchmark_filter='/(0|100)$|BM_BootShape|BM_SetTimeout'
run manifest BM_ "$bench/hotboot_manifest_bench" "${gbench[@]}" \
  --benchmark_filter='BM_ManifestReadAndDiff$|BM_DownloadTablesOrdinary'
run archive BM_ "$bench/hotboot_archive_bench" "${gbench[@]}"
run object-load BM_ "$bench/hotboot_object_load_bench" "${gbench[@]}" \
  --benchmark_filter='deflated:0'
run audio-mix BM_ "$bench/hotboot_audio_mix_bench" "${gbench[@]}"
run scripthost BM_ "$bench/hotboot_scripthost_bench" "${gbench[@]}"
for mode in start-bare start-host; do
  run "scripthost $mode" . "$bench/hotboot_scripthost_bench" "$mode"
done
for mode in cycles cycles-bare failing; do
  run "scripthost $mode" RSS "$bench/hotboot_scripthost_bench" "$mode" 3
done
for mode in prefetch inline; do
  run "logic step $mode" "logic step frame" "$bench/hotboot_logic_step_bench" "$mode" 1
done
# The relay of bench/downloads.sh's round-trip rows only starts here: without its arguments it
# says how to use it and ends with 2.
run "delay proxy" "usage: hotboot_delay_proxy" sh -c "'$bench/hotboot_delay_proxy'; [ \$? -eq 2 ]"

run "warm start" "warm start to GamingLoop" bench/warmstart.sh 1

[ "$failed" -eq 0 ] || exit 1
echo "bench-smoke: every benchmark ran"
