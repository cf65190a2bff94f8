#!/usr/bin/env bash
# Builds and starts the launcher.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
"$top/build/Launcher" --smoke-test
exec "$top/build/Launcher" "$@"
