#!/usr/bin/env bash
# The main job: installs what is needed, builds hotboot, serves a small release on a loopback
# port with `hotboot serve`, and runs a desktop boot against it up to the download step.
# Everything lives in build/demo; the boot's log is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
hotboot=build/release/app/hotboot
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/release/demo1/MD5" "$demo/P" "$demo/W"

# The release: two content archives listed in the manifest, no external set.
cat > "$demo/release/demo1/MD5/MD5Diff.json" <<'JSON'
{"AssetsBundleMD5List":[{"key":"ui","value":"0f343b0931126a20f133d67c2b018a3b"},{"key":"dll","value":"5d41402abc4b2a76b9719d911017c592"}]}
JSON
echo '{"AssetsBundleMD5List":[]}' > "$demo/release/demo1/MD5/ExternalMD5Diff.json"

"$hotboot" serve "$demo/release" --port 0 > "$demo/serve.out" 2> "$demo/serve.log" &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^serving ' "$demo/serve.out" 2>/dev/null && break
  sleep 0.05
done
base=$(sed -n 's/^serving .* on \(http:\/\/[^ ]*\)\/$/\1/p' "$demo/serve.out")
[ -n "$base" ] || { echo "demo: hotboot serve did not start; see $demo/serve.log" >&2; exit 1; }

cat > "$demo/release/ServerConfig.json" <<JSON
{"version":"demo1","resurl":"$base","serverUrl":"$base/api/","productId":"1","updateList":"1,2","updateUrl":"$base/apk/","updateExplain":"","extend":""}
JSON
echo "{\"channelId\":\"demo\",\"cdnExtend\":\"\",\"cdnUrl\":\"$base\"}" > "$demo/P/cdn_config.json"

status=0
"$hotboot" run --platform desktop --package "$demo/P" --data "$demo/W" --no-tty \
  --start-at GetServerConfig --until DownLoadAssetBundle --seconds 30 --log "$demo/boot.log" || status=$?
echo "== boot log ($demo/boot.log)"
cat "$demo/boot.log"
echo "== server requests ($demo/serve.log)"
cat "$demo/serve.log"
exit $status
