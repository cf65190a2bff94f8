#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz_*) into build-fuzz with clang and runs each one for a short
# pass over a fresh corpus seeded from fuzz/<area>/seeds/. Fails when a target fails to build or
# finds a crash. FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVALE_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-20}

"$top/scripts/setup-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVALE_FUZZ=ON -DORVALE_TESTS=OFF -DORVALE_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null

mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-smoke: no fuzz_* targets" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for target in "${targets[@]}"; do
  binary="$build/fuzz-bin/$target"
  corpus="$work/$target-corpus"
  mkdir -p "$corpus"
  if [ -f "$binary.seeds" ]; then
    seeds=$(cat "$binary.seeds")
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  fi
  echo "fuzz-smoke: $target for ${seconds}s"
  # TMPDIR: targets that write files keep them in the pass's folder, removed with it.
  if ! (cd "$work" && TMPDIR="$work" "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$corpus" >"$work/$target.log" 2>&1); then
    echo "fuzz-smoke: $target FAILED; its output:" >&2
    tail -n 60 "$work/$target.log" >&2
    for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -e "$crash" ] || continue
      mkdir -p "$build/fuzz-findings"
      cp "$crash" "$build/fuzz-findings/$target-$(basename "$crash")"
      echo "fuzz-smoke: kept $build/fuzz-findings/$target-$(basename "$crash")" >&2
      # The CI machine's folders are gone once it reports, so the input travels in the log too.
      echo "fuzz-smoke: its bytes (base64): $(head -c 4096 "$crash" | base64 -w0)" >&2
    done
    failed+=("$target")
    continue
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$work/$target.log" | sed "s/^/fuzz-smoke: $target: /" || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz-smoke: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz-smoke: all ${#targets[@]} targets passed"
