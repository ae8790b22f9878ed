#!/usr/bin/env bash
# Download benchmarks: the boot's update against `curl` fetching exactly the same URLs (archives,
# companions, set file) from the same `hotboot serve` on loopback, in the same run, storing every
# file (`-o` each).
#
#   bench/downloads.sh [--nginx] [big|small|rtt|frames|resume|restart|rss|all]   (default: all)
#
#   --nginx serve the release with nginx from Debian (scripts/setup.sh installs it) instead of
#           `hotboot serve`: a temporary configuration, one process, loopback, sendfile on
#
#   big     20 x 50 MiB archives: boot vs curl one after another (goal >= 0.95x)
#   small   2,000 x 4 KiB archives: boot vs curl one after another (goal >= 1.0x)
#   rtt     300 x 4 KiB through a relay that adds 40 ms to every round trip: boot vs curl with 6
#           in flight (`--parallel-max 6`) (goal >= 0.9x)
#   frames  500 x 4 KiB: the boot's main-thread time per frame (goal p99 <= 1 ms, max <= 4 ms)
#   resume  one 1 GiB archive, the client killed at 50 % and started again: bytes sent and time
#           of the second run against a whole download
#   restart 2,000 x 4 KiB archives served 10 ms late each, the client killed (kill -9) once
#           half of the files are stored, then started again: the files of the second run's
#           requests against those missing at the kill (goal: no stored archive fetched again)
#   rss     one 1 GiB archive: the boot's peak RSS against an empty update (goal <= 8 MiB more)
# Every row also prints the boot's main-thread time per frame and its end-of-update summary.
# Pin it to quiet cores, e.g. `taskset -c 8-13 bench/downloads.sh`.
# Needs: a release build (scripts/build.sh release), curl, GNU time, bc. Uses about 3 GiB of
# disk under build/bench-downloads.
set -euo pipefail
cd "$(dirname "$0")/.."
hotboot=build/release/app/hotboot
proxy=build/release/bench/hotboot_delay_proxy
[ -x "$hotboot" ] && [ -x "$proxy" ] || scripts/build.sh release >/dev/null
work=build/bench-downloads
server=hotboot
if [ "${1:-}" = "--nginx" ]; then
  server=nginx
  shift
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
  [ -x "$nginx" ] || { echo "bench/downloads.sh: --nginx needs nginx (scripts/setup.sh installs it)" >&2; exit 2; }
fi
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

# serve DIR [ROUND_TRIP_MS]: starts `hotboot serve` (and the delaying relay in front of it) and
# sets $base, $server_pid, $proxy_pid; points the release and a package folder at it.
# nginx_serve DIR: nginx in the foreground on a free loopback port, serving DIR/release, its
# access log in DIR/serve.log ("URI STATUS BYTES RANGE"); sets $base and $server_pid.
nginx_serve() {
  local dir=$1 conf="$1/nginx" port
  rm -rf "$conf"; mkdir -p "$conf/temp"
  for port in $(seq $((20000 + RANDOM % 20000)) 65000); do
    (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  cat > "$conf/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $PWD/$conf/nginx.pid;
error_log $PWD/$conf/error.log warn;
events { worker_connections 1024; }
http {
  log_format hb '\$uri \$status \$body_bytes_sent "\$http_range"';
  access_log $PWD/$dir/serve.log hb;
  client_body_temp_path $PWD/$conf/temp/body;
  proxy_temp_path $PWD/$conf/temp/proxy;
  fastcgi_temp_path $PWD/$conf/temp/fastcgi;
  uwsgi_temp_path $PWD/$conf/temp/uwsgi;
  scgi_temp_path $PWD/$conf/temp/scgi;
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 100000;
  server { listen 127.0.0.1:$port; root $PWD/$dir/release; }
}
CONF
  : > "$dir/serve.log"
  "$nginx" -p "$PWD/$conf/" -c "$PWD/$conf/nginx.conf" &
  server_pid=$!
  for _ in $(seq 200); do (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
  base="http://127.0.0.1:$port"
}

serve() {
  local dir=$1 rtt=${2:-0}
  if [ "$server" = nginx ]; then
    nginx_serve "$dir"
  else
    "$hotboot" serve "$dir/release" --port 0 > "$dir/serve.out" 2> "$dir/serve.log" &
    server_pid=$!
    for _ in $(seq 200); do grep -q '^serving ' "$dir/serve.out" 2>/dev/null && break; sleep 0.05; done
    base=$(sed -n 's/^serving .* on \(http:\/\/[^ ]*\)\/$/\1/p' "$dir/serve.out")
  fi
  proxy_pid=""
  if [ "$rtt" -gt 0 ]; then
    "$proxy" "${base##*:}" "$rtt" > "$dir/proxy.out" &
    proxy_pid=$!
    for _ in $(seq 200); do grep -q '^listening ' "$dir/proxy.out" 2>/dev/null && break; sleep 0.05; done
    base="http://127.0.0.1:$(awk '{print $3}' "$dir/proxy.out")"
  fi
  echo "{\"version\":\"v1\",\"resurl\":\"$base\"}" > "$dir/release/ServerConfig.json"
  mkdir -p "$dir/P"
  echo "{\"channelId\":\"b\",\"cdnExtend\":\"\",\"cdnUrl\":\"$base\"}" > "$dir/P/cdn_config.json"
}

unserve() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  if [ -n "$proxy_pid" ]; then kill "$proxy_pid" 2>/dev/null || true; wait "$proxy_pid" 2>/dev/null || true; fi
}

# boot DIR: one update on a fresh data folder; sets $boot_s.
boot() {
  local dir=$1 t0 t1
  rm -rf "$dir/W" "$dir/boot.log"
  t0=$(now)
  /usr/bin/time -f '%M' -o "$dir/rss.txt" "$hotboot" run --no-tty --package "$dir/P" --data "$dir/W" \
    --start-at GetServerConfig --until LoadAssetBundle --seconds 900 --log "$dir/boot.log"
  t1=$(now)
  boot_s=$(echo "$t1 - $t0" | bc -l)
}

# curl_all DIR COUNT [PARALLEL]: curl storing every file of the update; sets $curl_s.
curl_all() {
  local dir=$1 count=$2 parallel=${3:-0} i name t0 t1
  rm -rf "$dir/curl-store"; mkdir -p "$dir/curl-store"
  local args=()
  for ((i = 0; i < count; i++)); do
    name=$(printf 'ab%05d' "$i")
    args+=(-o "$dir/curl-store/$name" "$base/v1/AssetBundles/$name"
           -o "$dir/curl-store/$name.manifest" "$base/v1/AssetBundles/$name.manifest")
  done
  args+=(-o "$dir/curl-store/AssetBundles" "$base/v1/AssetBundles/AssetBundles"
         -o "$dir/curl-store/AssetBundles.manifest" "$base/v1/AssetBundles/AssetBundles.manifest")
  local mode=()
  [ "$parallel" -gt 0 ] && mode=(--parallel --parallel-max "$parallel")
  t0=$(now); curl -s "${mode[@]}" "${args[@]}"; t1=$(now)
  curl_s=$(echo "$t1 - $t0" | bc -l)
  rm -rf "$dir/curl-store"
}

report() {
  local dir=$1 bytes=$2 what=$3
  printf '   curl (%s): %.3f s   boot (whole run: config, manifests, every file): %.3f s   ratio %.2f\n' \
    "$what" "$curl_s" "$boot_s" "$(echo "$curl_s / $boot_s" | bc -l)"
  printf '   throughput  curl %.1f MB/s  boot %.1f MB/s\n' \
    "$(echo "$bytes / $curl_s / 1000000" | bc -l)" "$(echo "$bytes / $boot_s / 1000000" | bc -l)"
  echo "   boot peak RSS: $(cat "$dir/rss.txt") KiB"
  grep -o 'main-thread time per frame.*' "$dir/boot.log" | sed 's/^/   /' || true
  grep -o 'Downloads done:.*' "$dir/boot.log" | sed 's/^/   /' || true
}

# bench NAME COUNT SIZE [ROUND_TRIP_MS PARALLEL]
bench() {
  local name=$1 count=$2 size=$3 rtt=${4:-0} parallel=${5:-0} dir="$work/$1"
  if [ "$rtt" -gt 0 ]; then echo "== $name ($server): $count x $size bytes, round trip +$rtt ms"; else echo "== $name ($server): $count x $size bytes"; fi
  mkdir -p "$dir"
  make_release "$dir/release" "$count" "$size"
  serve "$dir" "$rtt"
  curl_all "$dir" "$count" "$parallel"
  boot "$dir"
  unserve
  report "$dir" $((count * size)) "$([ "$parallel" -gt 0 ] && echo "$parallel in flight" || echo "one after another")"
}

# The client killed once half of a 1 GiB archive is stored, then started again.
resume() {
  local dir="$work/resume" size=$((1024 * 1024 * 1024))
  echo "== resume ($server): 1 x $size bytes, killed at 50 %"
  mkdir -p "$dir"
  make_release "$dir/release" 1 "$size"
  serve "$dir"
  rm -rf "$dir/W" "$dir/first.log" "$dir/second.log"
  "$hotboot" run --no-tty --package "$dir/P" --data "$dir/W" --start-at GetServerConfig \
    --until LoadAssetBundle --seconds 900 --log "$dir/first.log" &
  local client=$! part="$dir/W/AssetBundles/ab00000.partial"
  while [ "$(stat -c %s "$part" 2>/dev/null || echo 0)" -lt $((size / 2)) ]; do sleep 0.01; done
  kill -9 "$client"; wait "$client" 2>/dev/null || true
  local kept; kept=$(stat -c %s "$part")
  local from; from=$(wc -l < "$dir/serve.log")
  local t0 t1; t0=$(now)
  "$hotboot" run --no-tty --package "$dir/P" --data "$dir/W" --start-at GetServerConfig \
    --until LoadAssetBundle --seconds 900 --log "$dir/second.log"
  t1=$(now)
  local sent
  if [ "$server" = nginx ]; then
    sent=$(tail -n +"$((from + 1))" "$dir/serve.log" | awk '$1 ~ /ab00000$/ && $2 == 206 { print $3; exit }')
  else
    sent=$(tail -n +"$((from + 1))" "$dir/serve.log" | sed -n 's/.*ab00000 .*-> 206, \([0-9]*\) bytes.*/\1/p' | head -1)
  fi
  printf '   kept at the kill: %d bytes; the restart asked for the rest and got %s bytes in %.3f s\n' \
    "$kept" "${sent:-none (not resumed)}" "$(echo "$t1 - $t0" | bc -l)"
  grep -o 'Downloads done:.*' "$dir/second.log" | sed 's/^/   /' || true
  boot "$dir"
  printf '   a whole download for comparison: %.3f s\n' "$boot_s"
  unserve
}

# The client killed once half of 2,000 small archives are stored, then started again.
restart() {
  local dir="$work/restart" count=2000
  echo "== restart (hotboot): $count x 4096 bytes, 10 ms late each, killed at half the files"
  mkdir -p "$dir"
  make_release "$dir/release" "$count" 4096
  "$hotboot" serve "$dir/release" --port 0 --fault '/v1/AssetBundles/:delay=10' \
    > "$dir/serve.out" 2> "$dir/serve.log" &
  server_pid=$!
  for _ in $(seq 200); do grep -q '^serving ' "$dir/serve.out" 2>/dev/null && break; sleep 0.05; done
  base=$(sed -n 's/^serving .* on \(http:\/\/[^ ]*\)\/$/\1/p' "$dir/serve.out")
  proxy_pid=""
  echo "{\"version\":\"v1\",\"resurl\":\"$base\"}" > "$dir/release/ServerConfig.json"
  rm -rf "$dir/P" "$dir/W" "$dir/first.log" "$dir/second.log"
  mkdir -p "$dir/P"
  echo "{\"channelId\":\"bench\",\"cdnExtend\":\"\",\"cdnUrl\":\"$base\"}" > "$dir/P/cdn_config.json"
  "$hotboot" run --no-tty --package "$dir/P" --data "$dir/W" --start-at GetServerConfig \
    --until LoadAssetBundle --seconds 900 --log "$dir/first.log" &
  local client=$!
  while [ "$(find "$dir/W/AssetBundles" -maxdepth 1 -type f 2>/dev/null | wc -l)" -lt $((count + 1)) ]; do
    sleep 0.01
  done
  kill -9 "$client"; wait "$client" 2>/dev/null || true
  local stored; stored=$(find "$dir/W/AssetBundles" -maxdepth 1 -type f ! -name '*.partial*' | wc -l)
  local from; from=$(wc -l < "$dir/serve.log")
  local t0 t1; t0=$(now)
  "$hotboot" run --no-tty --package "$dir/P" --data "$dir/W" --start-at GetServerConfig \
    --until LoadAssetBundle --seconds 900 --log "$dir/second.log"
  t1=$(now)
  local asked; asked=$(tail -n +"$((from + 1))" "$dir/serve.log" | grep -c '/v1/AssetBundles/' || true)
  printf '   stored at the kill: %d of %d files; the restart fetched %d files (%d were missing) in %.3f s\n' \
    "$stored" $((2 * count + 2)) "$asked" $((2 * count + 2 - stored)) "$(echo "$t1 - $t0" | bc -l)"
  grep -o 'Already in .*' "$dir/second.log" | sed 's/^/   /' || true
  grep -o 'Downloads done:.*' "$dir/second.log" | sed 's/^/   /' || true
  unserve
}

mkdir -p "$work"
case "$which_runs" in
  big) bench big 20 $((50 * 1024 * 1024)) ;;
  small) bench small 2000 4096 ;;
  rtt) bench rtt 300 4096 40 6 ;;
  frames) bench frames 500 4096 ;;
  resume) resume ;;
  restart) restart ;;
  rss) bench empty 1 1; bench rss 1 $((1024 * 1024 * 1024)) ;;
  all)
    bench big 20 $((50 * 1024 * 1024))
    bench small 2000 4096
    bench rtt 300 4096 40 6
    bench frames 500 4096
    resume
    restart
    bench empty 1 1
    bench rss 1 $((1024 * 1024 * 1024))
    ;;
  *) echo "usage: bench/downloads.sh [--nginx] [big|small|rtt|frames|resume|restart|rss|all]" >&2; exit 2 ;;
esac
