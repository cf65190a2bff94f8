#!/usr/bin/env bash
# Cross-builds the Windows launcher and its portable unit tests, then runs everything under Wine
# (tests/windows/run_wine_tests.py). The Linux launcher of $ORVALE_BUILD_DIR (default build/)
# gives the reference pictures for the screenshot comparison.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
win_build=${ORVALE_WIN_BUILD_DIR:-$top/build-win}
linux_build=${ORVALE_BUILD_DIR:-$top/build}
started=$(date +%s)
ORVALE_WIN_BUILD_DIR="$win_build" "$top/scripts/build-windows.sh" Launcher
# A suite that does not build is reported by the runner as failed; the other checks still run.
cmake --build "$win_build" -j"${ORVALE_JOBS:-$(nproc)}" --target windows_unit_tests -- -k 0 >"$win_build/unit-tests-build.log" 2>&1 ||
  { grep -E '^FAILED|error' "$win_build/unit-tests-build.log" | head -n 20; echo "wine: some unit tests did not build"; }
echo "wine: cross-build took $(( $(date +%s) - started )) s"
exec python3 "$top/tests/windows/run_wine_tests.py" --win-build "$win_build" --linux-build "$linux_build" "$@"
