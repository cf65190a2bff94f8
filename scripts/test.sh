#!/usr/bin/env bash
# Installs, builds and runs every test in two stages: ctest on Linux, then the Windows tests under
# Wine (skipped with ORVALE_WINDOWS=0). The second stage runs even when the first failed, so one
# flaky Linux test cannot hide the state of the Windows side; both summaries are printed again at
# the end, which fails when either stage failed. Each stage runs in a private PID namespace when it
# can (scripts/isolated.sh). ORVALE_JOBS limits the parallel builds and tests (default: all cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVALE_BUILD_DIR:-$top/build}
jobs=${ORVALE_JOBS:-$(nproc)}
"$top/scripts/build.sh" "$@"

corpora=${ORVALE_CORPORA:-$(cd "$top/.." && pwd)/shared/corpora}
[ -d "$corpora" ] || echo "test: peer corpora not found at $corpora: put shared/ beside the checkout"

echo "== Linux: ctest"
linux=0
# A test that fails runs once more: one that passes then does not fail the stage, but the summary
# names it (its first, failed run is in the log above), so that a rare fault stays in sight.
(cd "$build" && "$top/scripts/isolated.sh" ctest --output-on-failure -j"$jobs" --timeout 600 --repeat until-pass:2) 2>&1 |
  tee "$build/test-linux.log" || linux=1
linux_summary=$(grep -E '^[0-9]+% tests passed' "$build/test-linux.log" | tail -n1 || true)
# ctest numbers a test's first run "k/n Test #i"; a second run of it has no "k/n".
second_tries=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "$build/test-linux.log" |
  sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+).*/\1/' | tr '\n' ' ' || true)
[ -z "$second_tries" ] || linux_summary="$linux_summary (failed a first run: $second_tries)"

wine=0
wine_summary="skipped (ORVALE_WINDOWS=0)"
if [ "${ORVALE_WINDOWS:-1}" != 0 ]; then
  echo "== Windows: the tests under Wine"
  ORVALE_BUILD_DIR="$build" "$top/scripts/isolated.sh" "$top/tests/windows/run-wine-tests.sh" 2>&1 |
    tee "$build/test-wine.log" || wine=1
  wine_summary=$(grep -E '^wine: [0-9]+ passed' "$build/test-wine.log" | tail -n1 || true)
fi

# Kept in $build/test-summary.txt too: CI prints it again at the end of its log.
{
  echo "Linux:   ${linux_summary:-ctest printed no summary}$([ $linux = 0 ] || echo " (FAILED)")"
  echo "Windows: ${wine_summary:-the Wine tests printed no summary}$([ $wine = 0 ] || echo " (FAILED)")"
} >"$build/test-summary.txt"
echo "== summary"
cat "$build/test-summary.txt"
[ $linux = 0 ] && [ $wine = 0 ]
