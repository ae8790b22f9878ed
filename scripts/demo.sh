#!/usr/bin/env bash
# The main job, and the point of hotboot: a client fetches only what changed.
#
# Installs what is needed and builds hotboot, then:
#   1. publishes release v1 of the demo content (demo/content, one archive per folder, with the
#      sample game logic the build compiled as dll/Logic.dll) with `hotboot publish` and serves it
#      on a loopback port with `hotboot serve`;
#   2. boots a client on a fresh data folder, on the android platform as a phone does: the SDK
#      bridge calls the dev activity (a Java VM in the process), whose first CODE_Init_Win starts
#      the boot: the first-run copy of the package's archives into the fresh data folder, then
#      configuration and manifests (the package is v1, so nothing is downloaded), archive
#      loading, then the game logic, which runs for a few seconds on the boot layer's services
#      and reads the SDK's login;
#   3. publishes v2 from a copy of the content in which one folder (ui) and the logic have
#      changed, into the same release folder, while the server keeps serving;
#   4. boots the same data folder again: only the changed archives come down, and the new logic
#      runs;
#   5. boots it once more with the logic on the managed runtime's interpreter.
# Every release is signed with a key the demo makes (build/demo/release.key, openssl), and the
# package holds its public key (release.pub), so each boot verifies the configuration and the
# manifests it reads (docs/SignedReleases.md).
# For each boot it prints what the server sent, what the activity was asked, how long the boot
# took and what the logic said.
# Everything lives in build/demo (the tracked demo/content is never changed); the logs stay there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
hotboot=build/release/app/hotboot
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/release"

"$hotboot" serve "$demo/release" --port 0 > "$demo/serve.out" 2> "$demo/serve.log" &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^serving ' "$demo/serve.out" 2>/dev/null && break
  sleep 0.05
done
base=$(sed -n 's/^serving .* on \(http:\/\/[^ ]*\)\/$/\1/p' "$demo/serve.out")
[ -n "$base" ] || { echo "demo: hotboot serve did not start; see $demo/serve.log" >&2; exit 1; }
echo "demo: serving $demo/release on $base (requests logged to $demo/serve.log)"

# boot NAME TITLE: boots the client on $demo/W, lets the game logic run for a few seconds and
# prints what the server sent meanwhile (from its request log), how long the boot took to reach
# the game loop and what the logic wrote (from the boot's log).
boot() {
  local name=$1 title=$2 log="$demo/$1.log" first status=0 mode=()
  [ "${3:-}" = interpreter ] && mode=(--interpreter)
  first=$(( $(wc -l < "$demo/serve.log") + 1 ))
  echo
  echo "== $title"
  # On a terminal the run shows its loading screen; the full log goes to $log either way. The
  # dev activity keeps a record of every call the bridge made and every answer it sent.
  HOTBOOT_DEV_RECORD="$demo/$name.activity" "$hotboot" run --platform android \
    --package "$demo/P" --data "$demo/W" --log "$log" --seconds 4 "${mode[@]}" || status=$?
  local reached
  reached=$(sed -n 's/.*OnChangeGameStep:GamingLoop realtimeSinceStartup:\([0-9.]*\).*/\1/p' \
    "$log" | head -n 1)
  if [ "$status" -ne 0 ] || [ -z "$reached" ]; then
    echo "demo: the boot did not reach the game loop (exit $status); the end of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  printf 'the game logic runs (GamingLoop) %.2f s after the start; full log: %s\n' \
    "$reached" "$log"
  echo "the dev activity was asked (calls of the SDK bridge, from its record $demo/$name.activity):"
  sed -n 's/^{"method":"\([^"]*\)".*/\1/p' "$demo/$name.activity" | sort | uniq -c |
    awk '{ printf "  %-28s %d\n", $2, $1 }'
  echo "tracking records it received as user-ext records:"
  sed -n 's/^{"method":"SetUserExtData".*extendAction\\":\\"\([^\\]*\)\\".*/  \1/p' \
    "$demo/$name.activity"
  fid=$(sed -n 's/.*guestFid:\([0-9a-f]*\).*/\1/p' "$log" | head -n 1)
  echo "the guest identity the loading screen handed to the SDK: ${fid:-none}"
  echo "the audio manager played:"
  sed -n 's/^.*\[info\] \(AudioMgr\.[A-Za-z]*: .*\)$/  \1/p' "$log"
  echo "release signatures verified (the package's release.pub):"
  sed -n 's/^.*\[info\] Release signature verified: \(.*\)$/  verified \1/p' "$log"
  if grep -q 'Releases are not verified' "$log"; then
    echo "  none: releases are not verified (the package has no release.pub)"
  fi
  echo "the logic wrote:"
  sed -n 's/^.*\[\(info\|error\)\] \(Logic: .*\)$/  \2/p' "$log"
  echo "the server sent:"
  tail -n +"$first" "$demo/serve.log" | awk '
    $1 == "GET" { printf "  %-44s %6d bytes\n", $2, $5; files++; bytes += $5 }
    END { printf "  %d files, %d bytes\n", files, bytes }'
  # The archives fetched, without their companions and the archive set that lists them all.
  downloaded=$(tail -n +"$first" "$demo/serve.log" | awk '
    $1 == "GET" && $2 ~ /\/AssetBundles\/[^\/]*$/ && $2 !~ /(\.manifest|\/AssetBundles)$/ {
      sub(/.*\//, "", $2); list = list (list ? ", " : "") $2 }
    END { print list ? list : "none" }')
  echo "archives downloaded: $downloaded"
}

# The release key: an Ed25519 private key that signs every release; the package gets its public
# half, and then accepts only releases signed with it.
openssl genpkey -algorithm ed25519 -out "$demo/release.key" 2> /dev/null
chmod 600 "$demo/release.key"
echo "demo: release key made with openssl: $demo/release.key"

# Release v1, and the package folder a client is installed with.
echo
# The content of v1: demo/content with the sample logic that the build compiled.
cp -r demo/content "$demo/content-v1"
mkdir -p "$demo/content-v1/dll"
cp build/release/assemblies/Logic.dll "$demo/content-v1/dll/Logic.dll"
# Its symbols (mcs -debug), which give the logic's error lines their files and lines.
cp build/release/assemblies/Logic.dll.mdb "$demo/content-v1/dll/Logic.dll.mdb"
echo "== publish v1 from demo/content, with the sample logic as dll/Logic.dll (and its symbols), signed with $demo/release.key"
# The configuration names the game server too: \`hotboot serve\` answers its guest identity
# request, which the loading screen makes on a device's first start.
echo "{\"serverUrl\":\"$base/\"}" > "$demo/ServerConfig.template.json"
"$hotboot" publish "$demo/content-v1" "$demo/release" --version v1 --resurl "$base" \
  --config "$demo/ServerConfig.template.json" --package "$demo/P" --sign "$demo/release.key"
boot first "boot 1: a fresh data folder ($demo/W) against v1"
first_fid=$fid

# Release v2: the same content with one folder and the logic changed. The installed package
# stays as it was.
cp -r "$demo/content-v1" "$demo/content-v2"
echo "New in v2: this text came down with the changed logic." >> "$demo/content-v2/ui/welcome.txt"
cp build/release/assemblies/LogicV2.dll "$demo/content-v2/dll/Logic.dll"
cp build/release/assemblies/LogicV2.dll.mdb "$demo/content-v2/dll/Logic.dll.mdb"
echo
echo "== publish v2 from $demo/content-v2 (ui/welcome.txt and the logic changed), into the same release folder, signed"
"$hotboot" publish "$demo/content-v2" "$demo/release" --version v2 --resurl "$base" \
  --config "$demo/ServerConfig.template.json" --sign "$demo/release.key"
boot second "boot 2: the same data folder against v2"

echo
if [ "$downloaded" = "dll, ui" ] || [ "$downloaded" = "ui, dll" ]; then
  echo "The second boot downloaded only dll and ui, the archives of the changed logic and folder"
  echo "(with the archive set that lists every archive); the others were already in $demo/W and"
  echo "stayed there. The logic of v2 ran in the same data folder."
else
  echo "demo: the second boot downloaded $downloaded, expected only dll and ui; see $demo/second.log" >&2
  exit 1
fi
if [ -n "$first_fid" ] && [ "$fid" = "$first_fid" ]; then
  echo "The second start handed over the guest identity stored by the first, without a request."
else
  echo "demo: the second boot's guest identity (${fid:-none}) is not the first's (${first_fid:-none})" >&2
  exit 1
fi
for name in first second; do
  grep -q 'Release signature verified: .*/ServerConfig.json$' "$demo/$name.log" || {
    echo "demo: boot $name did not verify the signed configuration; see $demo/$name.log" >&2
    exit 1
  }
done
echo "Both boots verified the signed configuration and manifests against the package's release.pub."
grep -q 'Logic: LoginMainInitial, sample logic v2' "$demo/second.log" || {
  echo "demo: the second boot did not run the logic of v2; see $demo/second.log" >&2
  exit 1
}

# The same logic on the managed runtime's interpreter, as on a platform that forbids generated
# code: nothing is left to download, the logic runs from the archives in W.
boot third "boot 3: the same data folder again, the logic on the interpreter (--interpreter)" interpreter
