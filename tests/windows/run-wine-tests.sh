#!/usr/bin/env bash
# Cross-builds the Windows launcher and its portable unit tests, then runs everything under Wine
# (tests/windows/run_wine_tests.py). The Linux launcher of $ORVALE_BUILD_DIR (default build/)
# gives the reference pictures for the screenshot comparison.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
win_build=${ORVALE_WIN_BUILD_DIR:-$top/build-win}
linux_build=${ORVALE_BUILD_DIR:-$top/build}
started=$(date +%s)
ORVALE_WIN_BUILD_DIR="$win_build" "$top/scripts/build-windows.sh" Launcher windows_unit_tests
echo "wine: cross-build took $(( $(date +%s) - started )) s"
exec python3 "$top/tests/windows/run_wine_tests.py" --win-build "$win_build" --linux-build "$linux_build" "$@"
