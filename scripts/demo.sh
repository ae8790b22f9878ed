#!/usr/bin/env bash
# The main job: installs what is needed, builds hotboot, serves a small release on a loopback
# port with `hotboot serve`, and runs a desktop boot against it: configuration, manifests,
# download of the changed archives (checked against their digests), up to archive loading.
# Everything lives in build/demo; the boot's log is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
hotboot=build/release/app/hotboot
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/release/demo1/MD5" "$demo/P" "$demo/W"

# The release: two content archives with their companions and the archive-set file, listed
# with their digests in the manifest; no external set.
bundles="$demo/release/demo1/AssetBundles"
mkdir -p "$bundles"
head -c 300000 /dev/urandom > "$bundles/ui"
head -c 120000 /dev/urandom > "$bundles/dll"
for name in ui dll AssetBundles; do
  [ -f "$bundles/$name" ] || echo "archive set" > "$bundles/$name"
  echo "companion of $name" > "$bundles/$name.manifest"
done
md5() { md5sum "$1" | cut -d' ' -f1; }
echo "{\"AssetsBundleMD5List\":[{\"key\":\"ui\",\"value\":\"$(md5 "$bundles/ui")\"},{\"key\":\"dll\",\"value\":\"$(md5 "$bundles/dll")\"}]}" \
  > "$demo/release/demo1/MD5/MD5Diff.json"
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
  --start-at GetServerConfig --until LoadAssetBundle --seconds 30 --log "$demo/boot.log" || status=$?
echo "== boot log ($demo/boot.log)"
cat "$demo/boot.log"
echo "== server requests ($demo/serve.log)"
cat "$demo/serve.log"
echo "== local manifest ($demo/W/MD5/MD5Diff.json)"
cat "$demo/W/MD5/MD5Diff.json" 2>/dev/null || echo "(none)"
echo
exit $status
