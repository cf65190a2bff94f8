#!/usr/bin/env bash
# Installs, builds and runs every test; ctest prints the summary.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVALE_BUILD_DIR:-$top/build}
"$top/scripts/build.sh" "$@"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
[ "${ORVALE_WINDOWS:-1}" = 0 ] || ORVALE_BUILD_DIR="$build" "$top/tests/windows/run-wine-tests.sh"
