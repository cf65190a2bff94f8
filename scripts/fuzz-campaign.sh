#!/usr/bin/env bash
# A fuzzing campaign over every target: scripts/fuzz-campaign.sh [MINUTES] [JOBS] (30 and 2 unless
# given) runs each target for MINUTES with JOBS processes, from its seeds, its committed corpus and
# the small files of its peer corpora; merges what found new coverage into the committed corpus
# (fuzz/<area>/corpus/<target>/, minimised again afterwards); keeps findings in
# build-fuzz/fuzz-findings/; and prints one line per target: runs, runs a second (all jobs
# together), coverage (libFuzzer's cov and ft), findings, and the committed corpus's size.
#
# scripts/fuzz-campaign.sh --speed [SECONDS] runs each target alone on one core for SECONDS (60)
# from its seeds, merges nothing, and prints its runs a second.
#
# FUZZ_TARGETS="fuzz_inflate fuzz_extract" takes only those; FUZZ_PARALLEL=N runs N targets at once
# (1 unless set: each then has the machine's cores to itself). Fails when a target found something.
set -euo pipefail
. "$(dirname "$0")/fuzz-common.sh"

speed=0
if [ "${1:-}" = --speed ]; then
  speed=1
  seconds=${2:-60}
  jobs=1
else
  seconds=$(awk -v m="${1:-30}" 'BEGIN { printf "%d", m * 60 }')
  jobs=${2:-2}
fi
parallel=${FUZZ_PARALLEL:-1}

fuzz_build >/dev/null
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -ra fuzz_targets <<<"$FUZZ_TARGETS"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target's campaign; its line of the table goes to $work/TARGET.line.
campaign() {
  local target=$1 index=$2 folder="$work/$1" binary committed pin=()
  binary=$(fuzz_binary "$target")
  committed=$(fuzz_committed_corpus "$target")
  mkdir -p "$folder"
  if [ "$speed" = 1 ]; then
    fuzz_fill_corpus "$target" "$folder/corpus" seeds-only
    pin=(taskset -c "$((index % $(nproc)))")
  else
    fuzz_fill_corpus "$target" "$folder/corpus" peers
  fi
  # TMPDIR: targets that write files keep them in the campaign's folder. The jobs' own logs are
  # fuzz-N.log there.
  (cd "$folder" && TMPDIR="$folder" "${pin[@]}" "$binary" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 corpus >"$folder/campaign.log" 2>&1) || true
  local logs=("$folder"/fuzz-*.log)
  [ -e "${logs[0]}" ] || logs=("$folder/campaign.log")
  local runs cov ft findings=0 finding
  runs=$(cat "${logs[@]}" | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{ s += $1 } END { printf "%.0f\n", s }')
  cov=$(cat "${logs[@]}" | grep -o ' cov: [0-9]*' | awk '{ if ($2 > m) m = $2 } END { print m + 0 }')
  ft=$(cat "${logs[@]}" | grep -o ' ft: [0-9]*' | awk '{ if ($2 > m) m = $2 } END { print m + 0 }')
  for finding in "$folder"/crash-* "$folder"/leak-* "$folder"/timeout-* "$folder"/oom-*; do
    [ -e "$finding" ] || continue
    findings=$((findings + 1))
    mkdir -p "$fuzz_build_dir/fuzz-findings"
    cp "$finding" "$fuzz_build_dir/fuzz-findings/$target-$(basename "$finding")"
  done
  if [ "$speed" = 0 ]; then
    # New coverage into the committed corpus, which is then minimised as a whole. Inputs of more
    # than 8 KiB stay out of it, so the corpus stays small and its replay quick.
    find "$folder/corpus" -type f -size +8k -delete
    mkdir -p "$committed" "$folder/merged"
    (cd "$folder" && TMPDIR="$folder" "$binary" -merge=1 -timeout=10 -rss_limit_mb=2048 "$committed" corpus \
      >"$folder/merge.log" 2>&1) || true
    (cd "$folder" && TMPDIR="$folder" "$binary" -merge=1 -timeout=10 -rss_limit_mb=2048 merged "$committed" \
      >>"$folder/merge.log" 2>&1) && [ -n "$(ls -A "$folder/merged")" ] &&
      { rm -rf "${committed:?}"/*; cp "$folder"/merged/* "$committed"/; }
  fi
  local files=0 kilobytes=0
  if [ -d "$committed" ]; then
    files=$(find "$committed" -type f | wc -l)
    kilobytes=$(($(find "$committed" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f\n", s }') / 1024))
  fi
  printf '%-24s %12s %10s %7s %8s %9s %7s files %6s KB\n' "$target" "$runs" "$((runs / seconds))" "$cov" "$ft" \
    "$findings" "$files" "$kilobytes" >"$folder.line"
}
export -f campaign fuzz_fill_corpus fuzz_binary fuzz_committed_corpus
export work seconds jobs speed fuzz_build_dir fuzz_peer_corpora

if [ "$speed" = 1 ]; then
  echo "fuzz-campaign: speed of ${#fuzz_targets[@]} targets, ${seconds}s each on one core, $parallel at a time"
else
  echo "fuzz-campaign: ${#fuzz_targets[@]} targets, ${seconds}s each with $jobs jobs, $parallel at a time"
fi
index=0
for target in "${fuzz_targets[@]}"; do
  echo "$target $index"
  index=$((index + 1))
done | xargs -P "$parallel" -L1 bash -c 'campaign "$0" "$1"'

printf '%-24s %12s %10s %7s %8s %9s %s\n' target runs runs/s cov ft findings "committed corpus"
found=0
for target in "${fuzz_targets[@]}"; do
  cat "$work/$target.line"
  [ "$(awk '{ print $6 }' "$work/$target.line")" = 0 ] || found=1
done
if [ "$found" = 1 ]; then
  echo "fuzz-campaign: findings kept in $fuzz_build_dir/fuzz-findings/ (replay: build-fuzz/fuzz-bin/TARGET FILE)"
  exit 1
fi
