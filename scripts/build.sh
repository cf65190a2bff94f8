#!/usr/bin/env bash
# Installs the dependencies, configures and builds into build/ (or $ORVALE_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVALE_BUILD_DIR:-$top/build}
"$top/scripts/setup-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"${ORVALE_JOBS:-$(nproc)}"
