#!/usr/bin/env bash
# A full game update of a ~500 MB game folder from a loopback nginx: `Launcher --update` against
# the pipeline curl -o + sha256sum + unzip -q + cp -r on the same archive, in the same run.
# Prints wall time and peak memory of each (median of ROUNDS, alternating) and their ratios.
#
#   bench/install/bench_update.sh [BUILD_DIR]      (default: build)
#   SIZE_MB=500 ROUNDS=3 KEEP=1 ... to change the size, the rounds, or keep the work folder
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
size_mb=${SIZE_MB:-500}
rounds=${ROUNDS:-3}
for tool in nginx curl sha256sum unzip /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench_update: $tool is missing" >&2; exit 1; }
done
[ -x "$build/Launcher" ] || { echo "bench_update: no $build/Launcher (build it first)" >&2; exit 1; }

work=$(mktemp -d /tmp/orvale-bench-update.XXXXXX)
chmod 755 "$work"  # nginx's workers run as an unprivileged user
cleanup() {
  [ -f "$work/nginx/nginx.pid" ] && kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# The game: two thirds incompressible, one third text-like, in files of a few sizes and folders.
echo "making a ${size_mb} MB game folder..." >&2
python3 - "$work/game" "$size_mb" <<'EOF'
import os, random, sys
root, total = sys.argv[1], int(sys.argv[2]) << 20
rng = random.Random(7)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
os.makedirs(os.path.join(root, "data", "audio"))
os.makedirs(os.path.join(root, "data", "scripts"))
with open(os.path.join(root, "orvale"), "wb") as f:
    f.write(os.urandom(24 << 20))
os.chmod(os.path.join(root, "orvale"), 0o755)
written, n = 24 << 20, 0
while written < total:
    size = min(rng.choice([1 << 20, 8 << 20, 40 << 20]), total - written)
    if n % 3 == 2:
        path = os.path.join(root, "data", "scripts", f"script{n:03}.txt")
        text = bytearray()
        while len(text) < size:
            text += b" ".join(rng.choices(words, k=16)) + b"\n"
        data = bytes(text[:size])
    else:
        path = os.path.join(root, "data", "audio", f"bank{n:03}.bin")
        data = os.urandom(size)
    with open(path, "wb") as f:
        f.write(data)
    written, n = written + size, n + 1
EOF

site="$work/site/orvale/updates"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port/orvale/updates"
echo "packing it with make-release..." >&2
"$top/tools/make-release" --devtool "$build/orvale-devtool" --out "$site" --base-url "$base" --game "$work/game" --game-version 2.0.0 >/dev/null
archive="$site/game-2.0.0.zip"

mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $work/site;
  }
}
EOF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx"
for _ in $(seq 100); do curl -sf -o /dev/null "$base/latest.json" && break; sleep 0.05; done

# Both start from the same installed game 1.0.0 (the same files, so every one is replaced).
launcher="$work/launcher"
mkdir -p "$launcher/updates"
cp "$build/Launcher" "$launcher/Launcher"
cp -r "$work/game/." "$launcher/"
peer="$work/peer"
mkdir -p "$peer/target" && cp -r "$work/game/." "$peer/target/"

measure() {  # prints "seconds kilobytes" of the command
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  cat "$work/time"
}
run_launcher() {
  echo 1.0.0 >"$launcher/updates/game-version.txt"
  measure "$launcher/Launcher" --update "--update-url=$base/latest.json"
  grep -q "installed game 2.0.0" "$launcher/updates/launcher.log"
}
run_peer() {
  rm -rf "$peer/game.zip" "$peer/staging"
  measure sh -c "curl -sf -o '$peer/game.zip' '$base/game-2.0.0.zip' && sha256sum '$peer/game.zip' >/dev/null &&
                 unzip -q '$peer/game.zip' -d '$peer/staging' && cp -r '$peer/staging/.' '$peer/target/'"
}

echo "archive: $(du -m "$archive" | cut -f1) MB, game folder: $(du -sm "$work/game" | cut -f1) MB, rounds: $rounds" >&2
ours=() theirs=()
for round in $(seq "$rounds"); do
  ours+=("$(run_launcher)")
  theirs+=("$(run_peer)")
  echo "round $round: launcher ${ours[-1]}, pipeline ${theirs[-1]} (seconds, KiB)" >&2
done
cmp -s "$launcher/data/audio/bank000.bin" "$work/game/data/audio/bank000.bin" || { echo "install differs" >&2; exit 1; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
our_time=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f1 | median)
our_mem=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f2 | median)
peer_time=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f1 | median)
peer_mem=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f2 | median)
awk -v t="$our_time" -v m="$our_mem" -v pt="$peer_time" -v pm="$peer_mem" 'BEGIN {
  printf "Launcher --update:                   %6.2f s  %7d KiB peak\n", t, m
  printf "curl + sha256sum + unzip + cp -r:    %6.2f s  %7d KiB peak\n", pt, pm
  printf "ratio launcher / pipeline: time %.2f, peak memory %.2f\n", t / pt, m / pm
}'
