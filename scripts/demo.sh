#!/usr/bin/env bash
# The main job: installs what is needed, builds hotboot, publishes the demo content (demo/content)
# with `hotboot publish`, serves it on a loopback port with `hotboot serve`, and runs a desktop
# boot against it on a fresh data folder: configuration, manifests, download of the archives
# (checked against their digests), archive loading, up to the logic step.
# Everything lives in build/demo; the boot's log is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
hotboot=build/release/app/hotboot
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/release" "$demo/W"

"$hotboot" serve "$demo/release" --port 0 > "$demo/serve.out" 2> "$demo/serve.log" &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^serving ' "$demo/serve.out" 2>/dev/null && break
  sleep 0.05
done
base=$(sed -n 's/^serving .* on \(http:\/\/[^ ]*\)\/$/\1/p' "$demo/serve.out")
[ -n "$base" ] || { echo "demo: hotboot serve did not start; see $demo/serve.log" >&2; exit 1; }

# The release and the package folder, published from the demo content (one archive per folder).
"$hotboot" publish demo/content "$demo/release" --version demo1 --resurl "$base" --package "$demo/P"

status=0
"$hotboot" run --platform desktop --package "$demo/P" --data "$demo/W" --no-tty \
  --start-at GetServerConfig --until AppDomainInital --seconds 30 --log "$demo/boot.log" || status=$?
echo "== boot log ($demo/boot.log)"
cat "$demo/boot.log"
echo "== server requests ($demo/serve.log)"
cat "$demo/serve.log"
echo "== local manifest ($demo/W/MD5/MD5Diff.json)"
cat "$demo/W/MD5/MD5Diff.json" 2>/dev/null || echo "(none)"
echo
exit $status
