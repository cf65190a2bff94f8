#!/usr/bin/env bash
# A full game update from a loopback nginx: `Launcher --update` against the fastest pipeline a
# user could type on the same archive, in the same run:
#   curl -o + (sha256sum or openssl dgst -sha256, whichever hashes faster here) + unzip -q + cp -r
# on two games: a many-file one (about 22,000 files from /usr/share and /usr/lib, about 1 GB) and
# a few-large-files one (SIZE_MB, made of noise and text). Each round runs both sides in turn,
# the order rotating from round to round; each side's own clean-up is in its time (the pipeline
# removes its download and unpacked folder, the launcher its staging folder and archive, and the
# backups of the round before at its start), and every round's installed files are compared
# with the game. Prints the medians of wall time and peak memory and their ratios.
#
#   bench/install/bench_update.sh [BUILD_DIR]      (default: build)
#   SIZE_MB=500 FILES=22000 ROUNDS=3 KEEP=1 ... to change the sizes, the rounds, or keep the work folder
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
size_mb=${SIZE_MB:-500}
file_count=${FILES:-22000}
rounds=${ROUNDS:-3}
for tool in nginx curl sha256sum openssl unzip /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench_update: $tool is missing" >&2; exit 1; }
done
[ -x "$build/Launcher" ] || { echo "bench_update: no $build/Launcher (build it first)" >&2; exit 1; }

. "$(dirname "$0")/bench_common.sh"
make_bench_work orvale-bench-update

make_large_game() {  # two thirds incompressible, one third text-like, in files of a few sizes
  python3 - "$1" "$size_mb" <<'EOF'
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
}

make_many_file_game() {  # the first readable files of /usr/share and /usr/lib, in name order
  python3 - "$1" "$file_count" <<'EOF'
import os, shutil, sys
root, wanted = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
with open(os.path.join(root, "orvale"), "wb") as f:  # the game's executable, as make-release expects
    f.write(os.urandom(4 << 20))
os.chmod(os.path.join(root, "orvale"), 0o755)
copied = 1
for top in ("/usr/share", "/usr/lib"):
    found = []
    for folder, dirs, files in os.walk(top):
        for name in files:
            path = os.path.join(folder, name)
            try:
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                size = os.path.getsize(path)
            except OSError:
                continue
            # Names the reader refuses on purpose (colons, over 260 bytes) stay out.
            if 0 < size <= (64 << 20) and os.access(path, os.R_OK) and ":" not in path and len(path) <= 250:
                found.append(path)
    for path in sorted(found):
        if copied >= wanted:
            sys.exit(0)
        target = os.path.join(root, os.path.relpath(path, "/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        try:
            shutil.copyfile(path, target)
        except OSError:
            continue
        copied += 1
EOF
}

port=$(free_port)
base="http://127.0.0.1:$port/orvale/updates"


# One game: packs it, installs it as 1.0.0 on both sides, then runs the rounds.
bench_game() {
  local title=$1 game=$2
  rm -rf "$work/site"
  "$top/tools/make-release" --devtool "$build/orvale-devtool" --out "$work/site/orvale/updates" --base-url "$base" --game "$game" --game-version 2.0.0 >/dev/null
  local archive="$work/site/orvale/updates/game-2.0.0.zip"

  # The faster of the two digest tools, best of three each.
  local best_tool="" best_time=""
  for tool in "sha256sum" "openssl dgst -sha256"; do
    for _ in 1 2 3; do
      local t
      t=$(/usr/bin/time -f "%e" $tool "$archive" 2>&1 >/dev/null | tail -n 1)
      if [ -z "$best_time" ] || awk -v a="$t" -v b="$best_time" 'BEGIN { exit !(a < b) }'; then best_time=$t; best_tool=$tool; fi
    done
  done

  local launcher="$work/launcher" peer="$work/peer"
  rm -rf "$launcher" "$peer"
  local version_file log_file
  version_file=$launcher/$(python3 "$top/tests/support/launcher_layout.py" game_version_file)
  log_file=$launcher/$(python3 "$top/tests/support/launcher_layout.py" log_file)
  mkdir -p "$(dirname "$version_file")" "$peer/target"
  cp "$build/Launcher" "$launcher/Launcher"
  cp -r "$game/." "$launcher/"
  cp -r "$game/." "$peer/target/"
  run_launcher() {
    echo 1.0.0 >"$version_file"
    local before after
    before=$(grep -c "installed game 2.0.0" "$log_file" 2>/dev/null || true)
    measure "$launcher/Launcher" --update "--update-url=$base/latest.json"
    after=$(grep -c "installed game 2.0.0" "$log_file" || true)
    [ "$after" -eq $((${before:-0} + 1)) ] || { echo "launcher did not install" >&2; exit 1; }
    same_files "$game" "$launcher" >&2 || exit 1
  }
  run_peer() {
    measure sh -c "curl -sf -o '$peer/game.zip' '$base/game-2.0.0.zip' && $best_tool '$peer/game.zip' >/dev/null &&
                   unzip -q '$peer/game.zip' -d '$peer/staging' && cp -r '$peer/staging/.' '$peer/target/' &&
                   rm -rf '$peer/staging' '$peer/game.zip'"
    same_files "$game" "$peer/target" >&2 || exit 1
  }

  echo "$title: $(find "$game" -type f | wc -l) files, $(du -sm "$game" | cut -f1) MB, archive $(du -m "$archive" | cut -f1) MB;" \
       "digest tool: $best_tool; $rounds rounds after one untimed" >&2
  run_launcher >/dev/null  # both sides start from the state a previous update leaves
  run_peer >/dev/null
  local ours=() theirs=()
  for round in $(seq "$rounds"); do
    sync
    if [ $((round % 2)) -eq 1 ]; then
      ours+=("$(run_launcher)"); sync; theirs+=("$(run_peer)")
    else
      theirs+=("$(run_peer)"); sync; ours+=("$(run_launcher)")
    fi
    echo "  round $round: launcher ${ours[-1]}, pipeline ${theirs[-1]} (seconds, KiB)" >&2
  done

  local our_time our_mem peer_time peer_mem
  our_time=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f1 | median)
  our_mem=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f2 | median)
  peer_time=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f1 | median)
  peer_mem=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f2 | median)
  awk -v title="$title" -v tool="$best_tool" -v t="$our_time" -v m="$our_mem" -v pt="$peer_time" -v pm="$peer_mem" 'BEGIN {
    printf "%s\n", title
    printf "  %-45s %6.2f s  %8d KiB peak\n", "Launcher --update:", t, m
    printf "  %-45s %6.2f s  %8d KiB peak\n", "curl + " tool " + unzip + cp:", pt, pm
    printf "  ratio launcher / pipeline: time %.2f, peak memory %.2f\n", t / pt, m / pm
  }'
}

start_site_nginx "$port"

echo "making the games..." >&2
make_many_file_game "$work/game-many"
make_large_game "$work/game-large"
bench_game "many-file game" "$work/game-many"
bench_game "few-large-files game" "$work/game-large"
