#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz_*) into build-fuzz with clang, replays each target's
# committed corpus (fuzz/<area>/corpus/<target>/, a regression test: every input once, the disk on
# every input), then runs each target for a short pass over a fresh corpus seeded from its seeds and
# that corpus, as many targets at once as there are cores. Fails when a target fails to build, or a
# replayed or fuzzed input fails. FUZZ_SECONDS sets the time per target (default 15).
set -euo pipefail
. "$(dirname "$0")/fuzz-common.sh"
seconds=${FUZZ_SECONDS:-15}
parallel=${ORVALE_JOBS:-$(nproc)}

fuzz_build

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()

# Keeps what libFuzzer left in FOLDER (crash-*, timeout-* ...) and prints it, as a CI machine's
# folders are gone once it reports.
keep_findings() {
  local target=$1 folder=$2 finding
  for finding in "$folder"/crash-* "$folder"/leak-* "$folder"/timeout-* "$folder"/oom-*; do
    [ -e "$finding" ] || continue
    mkdir -p "$fuzz_build_dir/fuzz-findings"
    cp "$finding" "$fuzz_build_dir/fuzz-findings/$target-$(basename "$finding")"
    echo "fuzz-smoke: kept $fuzz_build_dir/fuzz-findings/$target-$(basename "$finding")" >&2
    echo "fuzz-smoke: its bytes (base64): $(head -c 4096 "$finding" | base64 -w0)" >&2
  done
}

for target in "${fuzz_targets[@]}"; do
  corpus=$(fuzz_committed_corpus "$target")
  [ -d "$corpus" ] || continue
  mkdir -p "$work/replay-$target"
  inputs=("$corpus"/*)
  [ -e "${inputs[0]}" ] || continue
  # TMPDIR: targets that write files keep them in the pass's folder, removed with it.
  if (cd "$work/replay-$target" && TMPDIR="$work/replay-$target" ORVALE_FUZZ_DISK_EVERY=1 \
      "$(fuzz_binary "$target")" -timeout=10 -rss_limit_mb=2048 "${inputs[@]}" >"$work/replay-$target.log" 2>&1); then
    echo "fuzz-smoke: $target: replayed ${#inputs[@]} corpus inputs"
  else
    echo "fuzz-smoke: $target FAILED on its committed corpus; its output:" >&2
    grep -v '^Running: \|^Executed ' "$work/replay-$target.log" | tail -n 60 >&2
    keep_findings "$target" "$work/replay-$target"
    failed+=("$target (corpus)")
  fi
done

# One short pass; prints the target's verdict line.
pass() {
  local target=$1 folder="$work/pass-$1"
  fuzz_fill_corpus "$target" "$folder/corpus"
  if (cd "$folder" && TMPDIR="$folder" "$(fuzz_binary "$target")" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 corpus >"$folder/log" 2>&1); then
    echo "ok $target $(sed -n 's/^stat::number_of_executed_units: *//p' "$folder/log") runs"
  else
    echo "FAILED $target"
  fi
}
export -f pass fuzz_fill_corpus fuzz_binary fuzz_committed_corpus
export work seconds fuzz_build_dir fuzz_peer_corpora
echo "fuzz-smoke: ${#fuzz_targets[@]} targets for ${seconds}s each, $parallel at a time"
while read -r verdict target rest; do
  if [ "$verdict" = ok ]; then
    echo "fuzz-smoke: $target: $rest"
  else
    echo "fuzz-smoke: $target FAILED; its output:" >&2
    tail -n 60 "$work/pass-$target/log" >&2
    keep_findings "$target" "$work/pass-$target"
    failed+=("$target")
  fi
done < <(printf '%s\n' "${fuzz_targets[@]}" | xargs -P "$parallel" -I{} bash -c 'pass {}')

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz-smoke: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz-smoke: all ${#fuzz_targets[@]} targets passed"
