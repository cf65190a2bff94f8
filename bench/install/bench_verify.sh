#!/usr/bin/env bash
# `Launcher --verify` of an installed game against the plain way to hash the same files on the same
# cores, in the same run: `find -type f | xargs -P4 sha256sum`. The game (about 439 MB in about
# 22,000 files: many small and middling ones, a few large) is made in a temp folder, published with
# tools/make-release (whose file list becomes the installed list) and laid out as an installed
# launcher folder. Both sides run pinned to the same CPUS, on files in the page cache (each side
# reads them once untimed); each round runs both in turn, the order rotating. Every launcher round
# must report all files intact and every pipeline round must hash every file. Prints the medians of
# wall time and peak memory and their ratios.
#
#   bench/install/bench_verify.sh [BUILD_DIR]      (default: build)
#   CPUS=0-3 SIZE_MB=439 FILES=22000 ROUNDS=5 KEEP=1 ... to change the cores, sizes, rounds, or keep the work folder
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
cpus=${CPUS:-0-3}
size_mb=${SIZE_MB:-439}
file_count=${FILES:-22000}
rounds=${ROUNDS:-5}
for tool in sha256sum xargs find taskset /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench_verify: $tool is missing" >&2; exit 1; }
done
[ -x "$build/Launcher" ] || { echo "bench_verify: no $build/Launcher (build it first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvale-bench-verify.XXXXXX")
cleanup() { [ -n "${KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT

# Sizes drawn so that the whole comes to SIZE_MB over FILES: nine in ten small (up to 16 KiB), the
# rest middling (up to 128 KiB), and the remaining bytes in large files of 8 to 40 MiB.
python3 - "$work/game" "$size_mb" "$file_count" <<'EOF'
import os, random, sys
root, total, count = sys.argv[1], int(sys.argv[2]) << 20, int(sys.argv[3])
rng = random.Random(11)
os.makedirs(root)
with open(os.path.join(root, "orvale"), "wb") as f:
    f.write(os.urandom(4 << 20))
os.chmod(os.path.join(root, "orvale"), 0o755)
written, sizes = 4 << 20, []
for n in range(count - 1):
    sizes.append(rng.randint(64, 16 << 10) if n % 10 else rng.randint(16 << 10, 128 << 10))
small = sum(sizes)
large = max(0, total - written - small)
while large > 0:
    size = min(rng.randint(8 << 20, 40 << 20), large)
    sizes[rng.randrange(len(sizes))] += size
    large -= size
block = os.urandom(1 << 20)
for n, size in enumerate(sizes):
    folder = os.path.join(root, "data", f"d{n % 97:02}", f"s{n % 13}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"f{n:05}.bin"), "wb") as f:
        left = size
        while left:
            piece = min(left, len(block))
            f.write(block[:piece])
            left -= piece
        f.write(n.to_bytes(4, "little"))  # no two files alike
EOF

"$top/tools/make-release" --devtool "$build/orvale-devtool" --out "$work/site" --base-url http://127.0.0.1:1/u \
  --game "$work/game" --game-version 1.0.0 >/dev/null 2>&1
launcher=$work/launcher
mkdir -p "$launcher"
cp -r "$work/game/." "$launcher/"
installed_list=$launcher/$(python3 "$top/tests/support/launcher_layout.py" installed_files)
mkdir -p "$(dirname "$installed_list")"
cp "$work/site/game-1.0.0.files.json" "$installed_list"
cp "$build/Launcher" "$launcher/Launcher"
files=$(find "$work/game" -type f | wc -l)

measure() {  # prints "seconds kilobytes" of the command, pinned to the cores
  /usr/bin/time -f "%e %M" -o "$work/time" taskset -c "$cpus" "$@" >"$work/out" 2>"$work/stderr" ||
    { cat "$work/stderr" "$work/out" >&2; exit 1; }
  cat "$work/time"
}
run_launcher() {
  measure "$launcher/Launcher" --verify
  grep -q "verified $files files: all intact" "$work/out" || { echo "launcher did not verify:" >&2; cat "$work/out" >&2; exit 1; }
}
run_peer() {
  measure sh -c "cd '$work/game' && find . -type f -print0 | xargs -0 -P4 sha256sum"
  [ "$(wc -l <"$work/out")" -eq "$files" ] || { echo "the pipeline hashed $(wc -l <"$work/out") files" >&2; exit 1; }
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "verify: $files files, $(find "$work/game" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f", s / 1048576 }') MB, cores $cpus; $rounds rounds after one untimed" >&2
run_launcher >/dev/null
run_peer >/dev/null
ours=() theirs=()
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    ours+=("$(run_launcher)"); theirs+=("$(run_peer)")
  else
    theirs+=("$(run_peer)"); ours+=("$(run_launcher)")
  fi
  echo "  round $round: launcher ${ours[-1]}, pipeline ${theirs[-1]} (seconds, KiB)" >&2
done
our_time=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f1 | median)
our_mem=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f2 | median)
peer_time=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f1 | median)
peer_mem=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f2 | median)
awk -v t="$our_time" -v m="$our_mem" -v pt="$peer_time" -v pm="$peer_mem" -v n="$files" 'BEGIN {
  printf "verify, %d files\n", n
  printf "  %-45s %6.2f s  %8d KiB peak\n", "Launcher --verify:", t, m
  printf "  %-45s %6.2f s  %8d KiB peak\n", "find -type f | xargs -P4 sha256sum:", pt, pm
  printf "  speed launcher / pipeline: %.2f; peak memory %.1f MB\n", pt / t, m / 1024
}'
