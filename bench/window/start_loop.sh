#!/usr/bin/env bash
# Back-to-back starts of the window pinned to two cores, the set-up where the video start used to
# fail now and then ("x11 not available", exit 1 with nothing said). Each start is a screenshot
# run against an update server that refuses at once: it must end with 0 and a whole picture.
# Not a CI test: it takes a minute or two and measures the machine as much as the launcher.
# With ORVALE_FRESH_X=1 every start gets an X server of its own, started just before it.
#   bench/window/start_loop.sh [path/to/Launcher] [starts] [cpu list]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
launcher=$(realpath "${1:-$top/build/Launcher}")
starts=${2:-100}
cpus=${3:-0,1}
if [ -z "${ORVALE_PINNED:-}" ]; then
  ORVALE_PINNED=1 exec taskset -c "$cpus" "$0" "$launcher" "$starts" "$cpus"
fi
. "$top/bench/window/private_x.sh"
start_x

mkdir "$work/launcher"
cp "$launcher" "$work/launcher/Launcher"
cd "$work/launcher"
log_file=$(python3 "$top/tests/support/launcher_layout.py" log_file)
failed=0
began=$(date +%s.%N)
for i in $(seq "$starts"); do
  [ -z "${ORVALE_FRESH_X:-}" ] || [ "$i" = 1 ] || start_x
  rm -f shot.bmp "$log_file"
  code=0
  ./Launcher --screenshot=shot.bmp --update-url=http://127.0.0.1:1/latest.json > output.txt 2>&1 || code=$?
  size=$(stat -c %s shot.bmp 2>/dev/null || echo 0)
  if [ "$code" != 0 ] || [ "$size" != 1771254 ]; then
    failed=$((failed + 1))
    echo "start $i: exit $code, picture of $size bytes; it said:"
    sed 's/^/    /' output.txt
  fi
done
ended=$(date +%s.%N)
echo "window starts pinned to cpus $cpus${ORVALE_FRESH_X:+, a fresh X server each}: $starts starts, $failed failed ($(awk -v a="$began" -v b="$ended" -v n="$starts" 'BEGIN { printf "%.2f", (b - a) / n }') s each)"
[ "$failed" = 0 ]
