#!/usr/bin/env bash
# Download benchmarks: the boot's update against `curl` fetching the same files one after
# another on one connection, from the same `hotboot serve` on loopback, in the same run.
#
#   bench/downloads.sh [big|small|rss|all]     (default: all)
#
# Each run also times curl doing the boot's whole work: storing every file, then md5sum.
#
#   big    20 x 50 MiB archives: throughput, boot vs curl (goal >= 0.95x)
#   small  2,000 x 4 KiB archives: files per second, boot vs curl (goal >= 1.0x)
#   rss    one 1 GiB archive: the boot's peak RSS against an empty update (goal <= 8 MiB more)
# Each run also reports the boot's main-thread time per frame (goal p99 <= 1 ms, max <= 4 ms).
# Needs: a release build (scripts/build.sh release), curl, GNU time. Uses about 3 GiB of disk
# under build/bench-downloads.
set -euo pipefail
cd "$(dirname "$0")/.."
hotboot=build/release/app/hotboot
[ -x "$hotboot" ] || scripts/build.sh release >/dev/null
work=build/bench-downloads
which_runs="${1:-all}"

now() { date +%s.%N; }

# make_release DIR COUNT SIZE: COUNT archives of SIZE bytes, companions, set file, manifests.
make_release() {
  local dir=$1 count=$2 size=$3
  rm -rf "$dir"
  mkdir -p "$dir/v1/AssetBundles" "$dir/v1/MD5"
  local list="" i name
  for ((i = 0; i < count; i++)); do
    name=$(printf 'ab%05d' "$i")
    head -c "$size" /dev/urandom > "$dir/v1/AssetBundles/$name"
    echo "companion" > "$dir/v1/AssetBundles/$name.manifest"
    list+="${list:+,}{\"key\":\"$name\",\"value\":\"$(md5sum "$dir/v1/AssetBundles/$name" | cut -d' ' -f1)\"}"
  done
  echo "set" > "$dir/v1/AssetBundles/AssetBundles"
  echo "companion" > "$dir/v1/AssetBundles/AssetBundles.manifest"
  echo "{\"AssetsBundleMD5List\":[$list]}" > "$dir/v1/MD5/MD5Diff.json"
  echo '{"AssetsBundleMD5List":[]}' > "$dir/v1/MD5/ExternalMD5Diff.json"
}

# bench NAME COUNT SIZE
bench() {
  local name=$1 count=$2 size=$3 dir="$work/$1"
  echo "== $name: $count x $size bytes"
  make_release "$dir/release" "$count" "$size"
  "$hotboot" serve "$dir/release" --port 0 > "$dir/serve.out" 2> /dev/null &
  local server=$!
  for _ in $(seq 200); do grep -q '^serving ' "$dir/serve.out" 2>/dev/null && break; sleep 0.05; done
  local base
  base=$(sed -n 's/^serving .* on \(http:\/\/[^ ]*\)\/$/\1/p' "$dir/serve.out")
  echo "{\"version\":\"v1\",\"resurl\":\"$base\"}" > "$dir/release/ServerConfig.json"
  mkdir -p "$dir/P"
  echo "{\"channelId\":\"b\",\"cdnExtend\":\"\",\"cdnUrl\":\"$base\"}" > "$dir/P/cdn_config.json"

  # curl: the same files, one after another, one connection.
  local args=() i
  for ((i = 0; i < count; i++)); do args+=(-o /dev/null "$base/v1/AssetBundles/$(printf 'ab%05d' "$i")"); done
  local t0 t1 curl_s boot_s store_s
  t0=$(now); curl -s "${args[@]}"; t1=$(now)
  curl_s=$(echo "$t1 - $t0" | bc -l)
  # The same work as the boot: each file stored, then its MD5 checked (md5sum).
  rm -rf "$dir/curl-store"; mkdir -p "$dir/curl-store"
  local stored=()
  for ((i = 0; i < count; i++)); do
    stored+=(-o "$dir/curl-store/$(printf 'ab%05d' "$i")" "$base/v1/AssetBundles/$(printf 'ab%05d' "$i")")
  done
  t0=$(now); curl -s "${stored[@]}"; (cd "$dir/curl-store" && md5sum ab* > /dev/null); t1=$(now)
  store_s=$(echo "$t1 - $t0" | bc -l)
  rm -rf "$dir/curl-store"

  rm -rf "$dir/W" "$dir/boot.log"
  t0=$(now)
  /usr/bin/time -f '%M' -o "$dir/rss.txt" "$hotboot" run --no-tty --package "$dir/P" --data "$dir/W" \
    --start-at GetServerConfig --until LoadAssetBundle --seconds 600 --log "$dir/boot.log"
  t1=$(now)
  boot_s=$(echo "$t1 - $t0" | bc -l)
  kill "$server"; wait "$server" 2>/dev/null || true

  local bytes=$((count * size))
  printf '   curl: %.3f s   boot (whole run, all files + companions): %.3f s\n' "$curl_s" "$boot_s"
  printf '   throughput  curl %.1f MB/s  boot %.1f MB/s  ratio %.2f\n' \
    "$(echo "$bytes / $curl_s / 1000000" | bc -l)" "$(echo "$bytes / $boot_s / 1000000" | bc -l)" \
    "$(echo "$curl_s / $boot_s" | bc -l)"
  printf '   files/s     curl %.0f  boot %.0f\n' "$(echo "$count / $curl_s" | bc -l)" "$(echo "$count / $boot_s" | bc -l)"
  printf '   curl storing the files + md5sum: %.3f s (%.1f MB/s, %.0f files/s)  boot/that %.2f\n' \
    "$store_s" "$(echo "$bytes / $store_s / 1000000" | bc -l)" "$(echo "$count / $store_s" | bc -l)" \
    "$(echo "$store_s / $boot_s" | bc -l)"
  echo "   boot peak RSS: $(cat "$dir/rss.txt") KiB"
  grep -o 'main-thread time per frame.*' "$dir/boot.log" | sed 's/^/   /'
}

mkdir -p "$work"
case "$which_runs" in
  big) bench big 20 $((50 * 1024 * 1024)) ;;
  small) bench small 2000 4096 ;;
  rss) bench empty 1 1; bench rss 1 $((1024 * 1024 * 1024)) ;;
  all)
    bench big 20 $((50 * 1024 * 1024))
    bench small 2000 4096
    bench empty 1 1
    bench rss 1 $((1024 * 1024 * 1024))
    ;;
  *) echo "usage: bench/downloads.sh [big|small|rss|all]" >&2; exit 2 ;;
esac
