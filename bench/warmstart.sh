#!/usr/bin/env bash
# Warm-start benchmark: the time from the start of `hotboot run` to the game loop when nothing is
# to download. Publishes the demo content (signed, with the sample logic), serves it with
# `hotboot serve` on loopback, boots a data folder once to fill it, then boots it warm
#
#   bench/warmstart.sh [RUNS]      (default 5)
#
# times `hotboot run --platform android --until GamingLoop` RUNS times and prints the median
# time from the process's start to GamingLoop (the log's timestamp of the step against the
# process's start time from the shell) and the process's wall time (it exits one frame after
# GamingLoop), then the median breakdown of the boot by its steps, from the log's timestamps:
#
#   start   process start to the run's first log line (program, runtime)
#   sdk     to GetServerConfig (the Java VM, the activity's start report)
#   config  GetServerConfig to CompareMd5Config (the configuration and its signature)
#   md5     CompareMd5Config to LoadAssetBundle (the manifests, local and remote, signatures)
#   load    LoadAssetBundle to AppDomainInital (the archives opened)
#   logic   AppDomainInital to GamingLoop (the logic loaded and its entry run)
#
# Goal: median to GamingLoop <= 250 ms. Needs a release build (scripts/build.sh release),
# openssl, GNU date. Uses build/bench-warmstart.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
hotboot=build/release/app/hotboot
[ -x "$hotboot" ] && [ -f build/release/assemblies/Logic.dll ] || scripts/build.sh release >/dev/null
work=build/bench-warmstart
rm -rf "$work"
mkdir -p "$work/release"

"$hotboot" serve "$work/release" --port 0 > "$work/serve.out" 2> "$work/serve.log" &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^serving ' "$work/serve.out" 2>/dev/null && break
  sleep 0.05
done
base=$(sed -n 's/^serving .* on \(http:\/\/[^ ]*\)\/$/\1/p' "$work/serve.out")
[ -n "$base" ] || { echo "bench/warmstart.sh: hotboot serve did not start; see $work/serve.log" >&2; exit 1; }

cp -r demo/content "$work/content"
mkdir -p "$work/content/dll"
cp build/release/assemblies/Logic.dll "$work/content/dll/Logic.dll"
openssl genpkey -algorithm ed25519 -out "$work/release.key" 2> /dev/null
chmod 600 "$work/release.key"
echo "{\"serverUrl\":\"$base/\"}" > "$work/ServerConfig.template.json"
"$hotboot" publish "$work/content" "$work/release" --version v1 --resurl "$base" \
  --config "$work/ServerConfig.template.json" --package "$work/P" --sign "$work/release.key" \
  > "$work/publish.log"

boot() {  # boot LOG: one run to GamingLoop; prints "START_NS END_NS"
  local start end
  start=$(date +%s%N)
  "$hotboot" run --platform android --package "$work/P" --data "$work/W" --until GamingLoop \
    --no-tty --log "$1" 2> /dev/null || {
    echo "bench/warmstart.sh: the boot did not reach GamingLoop; see $1" >&2
    exit 1
  }
  end=$(date +%s%N)
  echo "$start $end"
}

# The first boot fills W (from the package's copy, or by downloading what it lacks): the warm
# runs copy and download nothing.
boot "$work/fill.log" > /dev/null
if grep -qE 'OnChangeGameStep:(CopyStreamFile|DownLoadAssetBundle) ' "$work/fill.log"; then :; else
  echo "bench/warmstart.sh: the first boot neither copied the package nor downloaded; see $work/fill.log" >&2
  exit 1
fi

# ms_of LOG PATTERN: the log's timestamp (ms since the epoch) of the first line with PATTERN.
ms_of() {
  local stamp
  stamp=$(grep -m1 -- "$2" "$1" | cut -c1-23)
  [ -n "$stamp" ] || { echo "bench/warmstart.sh: no line '$2' in $1" >&2; exit 1; }
  echo $(( $(date -d "$stamp" +%s%N) / 1000000 ))
}

rows=""
for i in $(seq "$runs"); do
  log="$work/warm$i.log"
  read -r start end < <(boot "$log")
  if grep -q 'OnChangeGameStep:DownLoadAssetBundle ' "$log"; then
    echo "bench/warmstart.sh: warm run $i downloaded; see $log" >&2
    exit 1
  fi
  s=$(( start / 1000000 ))
  first=$(( $(date -d "$(head -c 23 "$log")" +%s%N) / 1000000 ))
  sdk=$(ms_of "$log" 'OnChangeGameStep:GetServerConfig ')
  md5=$(ms_of "$log" 'OnChangeGameStep:CompareMd5Config ')
  load=$(ms_of "$log" 'OnChangeGameStep:LoadAssetBundle ')
  logic=$(ms_of "$log" 'OnChangeGameStep:AppDomainInital ')
  game=$(ms_of "$log" 'OnChangeGameStep:GamingLoop ')
  row="$((game - s)) $(( (end - start) / 1000000 )) $((first - s)) $((sdk - first)) $((md5 - sdk))"
  row+=" $((load - md5)) $((logic - load)) $((game - logic))"
  rows+="$row"$'\n'
  echo "run $i: GamingLoop at $((game - s)) ms, exit at $(( (end - start) / 1000000 )) ms"
done

# median COLUMN
median() {
  echo -n "$rows" | awk -v c="$1" '{ print $c }' | sort -n | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
echo "warm start to GamingLoop: median $(median 1) ms of $runs runs (goal 250 ms); process wall" \
  "time: median $(median 2) ms"
echo "breakdown (medians, ms): start $(median 3), sdk $(median 4), config $(median 5)," \
  "md5 $(median 6), load $(median 7), logic $(median 8)"
frames=$(sed -n 's/.*stopped after \([0-9]*\) frames.*/\1/p' "$work/warm$runs.log")
echo "frames of the last run: $frames; its log: $work/warm$runs.log"
