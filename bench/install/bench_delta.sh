#!/usr/bin/env bash
# A delta game update against a whole-archive update of the same release, side by side in one run,
# from a loopback nginx: a game of FILES files (a 20 MB one among them, the rest a few KiB each)
# goes from 1.0.0 to 1.1.0, which changes the 20 MB file and ten small ones, adds one and drops
# one. Both launcher folders start from the same installed 1.0.0; the whole-archive side lacks the
# installed list, so it takes the whole archive. Each round copies both folders afresh (untimed),
# then times each side's `Launcher --update` and counts the bytes nginx sent it. Prints the medians,
# the ratios and the limits they are held to:
#   bytes fetched <= 1.05 x the changed members' compressed size + the list + 64 KiB
#   delta time <= 0.1 x the whole-archive time, delta peak memory <= 64 MB
#
#   bench/install/bench_delta.sh [BUILD_DIR]      (default: build)
#   FILES=22000 ROUNDS=3 KEEP=1 ... to change the size, the rounds, or keep the work folder
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
file_count=${FILES:-22000}
rounds=${ROUNDS:-3}
for tool in nginx curl /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench_delta: $tool is missing" >&2; exit 1; }
done
[ -x "$build/Launcher" ] || { echo "bench_delta: no $build/Launcher (build it first)" >&2; exit 1; }

. "$(dirname "$0")/bench_common.sh"
make_bench_work orvale-bench-delta

make_game() {  # GENERATION FOLDER: the same files for both, but for what 1.1.0 changes
  python3 - "$1" "$2" "$file_count" <<'EOF'
import os, random, sys
generation, root, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
rng = random.Random(11)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(2000)]
def write(path, data, mode=0o644):
    path = os.path.join(root, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)
write("orvale", random.Random(1).randbytes(2 << 20), 0o755)
big = random.Random(2 + (generation == 2)).randbytes(20 << 20)
write("data/movies/intro.bin", big)
for i in range(count - 3):
    seed = i + (100000 if generation == 2 and i % 2000 == 7 else 0)  # ten small files change
    r = random.Random(seed)
    data = b" ".join(r.choices(words, k=r.randint(100, 900))) if i % 3 else r.randbytes(r.randint(500, 6000))
    write(f"data/d{i // 500:02}/f{i:05}.bin", data)
write("data/only-in-1.0.0.bin" if generation == 1 else "data/only-in-1.1.0.bin", b"x" * 5000)
EOF
}

port=$(free_port)
base="http://127.0.0.1:$port/orvale/updates"

sent_since() {  # bytes nginx sent since the log had $1 lines (it writes each line once the answer is gone)
  sleep 0.2
  tail -n +"$(($1 + 1))" "$work/nginx/logs/sent.log" | awk '{ s += $1 } END { print s + 0 }'
}
log_lines() { wc -l <"$work/nginx/logs/sent.log"; }

start_site_nginx "$port" "log_format sent '\$body_bytes_sent'; access_log $work/nginx/logs/sent.log sent;"

echo "making the games..." >&2
make_game 1 "$work/game-1"
make_game 2 "$work/game-2"
release() {
  "$top/tools/make-release" --devtool "$build/orvale-devtool" --out "$work/site/orvale/updates" --base-url "$base" \
    --game "$1" --game-version "$2" >/dev/null
}

# 1.0.0 installed once by a launcher; that folder is the start of every round on both sides.
pristine="$work/pristine"
mkdir -p "$pristine"
cp "$build/Launcher" "$pristine/Launcher"
release "$work/game-1" 1.0.0
"$pristine/Launcher" --update "--update-url=$base/latest.json" >/dev/null
installed_list=$(python3 -c "import sys; sys.path.insert(0, '$top/tests/support'); import launcher_layout as l; import os; print(os.path.join(l.UPDATES_FOLDER, l._NAMES['installed_files_name']))")
[ -f "$pristine/$installed_list" ] || { echo "bench_delta: 1.0.0 left no installed list" >&2; exit 1; }
rm -f "$pristine/updates/launcher.log"
release "$work/game-2" 1.1.0

# The limit on the bytes: the changed and new members' compressed data, and the list.
read -r changed_bytes list_bytes archive_bytes < <(python3 - "$work/site/orvale/updates" "$work/game-1" "$work/game-2" <<'EOF'
import filecmp, json, os, sys, zipfile
site, old, new = sys.argv[1:]
manifest = json.load(open(os.path.join(site, "latest.json")))["game"]
archive = os.path.join(site, os.path.basename(manifest["url"]))
changed = 0
for info in zipfile.ZipFile(archive).infolist():
    before = os.path.join(old, info.filename)
    if not os.path.isfile(before) or not filecmp.cmp(before, os.path.join(new, info.filename), shallow=False):
        changed += info.compress_size
print(changed, os.path.getsize(os.path.join(site, os.path.basename(manifest["file_list"]["url"]))),
      os.path.getsize(archive))
EOF
)

echo "$(find "$work/game-2" -type f | wc -l) files, archive $((archive_bytes >> 20)) MB, changed members" \
     "$changed_bytes bytes compressed, list $list_bytes bytes; $rounds rounds" >&2
deltas=() wholes=()
for round in $(seq "$rounds"); do
  for side in delta whole; do
    rm -rf "$work/$side" && cp -a "$pristine" "$work/$side"
  done
  rm -f "$work/whole/$installed_list"
  sync
  lines=$(log_lines)
  delta=$(measure "$work/delta/Launcher" --update "--update-url=$base/latest.json")
  delta_sent=$(sent_since "$lines")
  grep -q "delta update: " "$work/delta/updates/launcher.log" || { echo "bench_delta: no delta update" >&2; exit 1; }
  lines=$(log_lines)
  whole=$(measure "$work/whole/Launcher" --update "--update-url=$base/latest.json")
  whole_sent=$(sent_since "$lines")
  for side in delta whole; do
    same_files "$work/game-2" "$work/$side" >&2 || exit 1
  done
  [ ! -e "$work/delta/data/only-in-1.0.0.bin" ] || { echo "bench_delta: the dropped file stayed" >&2; exit 1; }
  deltas+=("$delta $delta_sent") wholes+=("$whole $whole_sent")
  echo "  round $round: delta $delta $delta_sent, whole archive $whole $whole_sent (seconds, KiB, bytes)" >&2
done

column() { printf '%s\n' "${@:2}" | cut -d' ' -f"$1" | median; }
awk -v dt="$(column 1 "${deltas[@]}")" -v dm="$(column 2 "${deltas[@]}")" -v db="$(column 3 "${deltas[@]}")" \
    -v wt="$(column 1 "${wholes[@]}")" -v wm="$(column 2 "${wholes[@]}")" -v wb="$(column 3 "${wholes[@]}")" \
    -v changed="$changed_bytes" -v list="$list_bytes" 'BEGIN {
  bound = 1.05 * changed + list + 65536
  printf "  %-28s %6.2f s  %8d KiB peak  %11d bytes fetched\n", "delta update:", dt, dm, db
  printf "  %-28s %6.2f s  %8d KiB peak  %11d bytes fetched\n", "whole-archive update:", wt, wm, wb
  printf "  bytes fetched %d, limit %d (%.3f of it); time ratio %.3f (limit 0.1); peak %.1f MB (limit 64)\n",
         db, bound, db / bound, dt / wt, dm / 1024
  exit !(db <= bound && dt <= 0.1 * wt && dm <= 65536)
}' || { echo "bench_delta: a limit was missed" >&2; exit 1; }
