#!/usr/bin/env bash
# The main job: installs what is needed, builds hotboot and runs a desktop boot.
# The log goes to build/demo/boot.log and is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/P" "$demo/W"
build/release/app/hotboot run --platform desktop --package "$demo/P" --data "$demo/W" \
  --start-at GetServerConfig --until GetServerConfig --seconds 30 --log "$demo/boot.log"
status=$?
echo "== boot log ($demo/boot.log)"
cat "$demo/boot.log"
exit $status
