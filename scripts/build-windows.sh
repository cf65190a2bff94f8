#!/usr/bin/env bash
# Cross-builds the Windows launcher (build-win/Launcher.exe, or $ORVALE_WIN_BUILD_DIR) with mingw-w64;
# extra arguments name the targets (default: the launcher alone), and -D... arguments are CMake
# settings (-DORVALE_UPDATE_PUBLIC_KEY=..., as for scripts/build.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVALE_WIN_BUILD_DIR:-$top/build-win}
[ -n "${ORVALE_SKIP_SETUP:-}" ] || ORVALE_WINDOWS=1 "$top/scripts/setup-deps.sh"
settings=()
targets=()
for argument in "$@"; do
  case "$argument" in
    -D*) settings+=("$argument") ;;
    *) targets+=("$argument") ;;
  esac
done
if [ ! -f "$build/build.ninja" ] || [ ${#settings[@]} -gt 0 ]; then
  # -O2 without debug information: GCC 12's -O3 warns falsely (-Wrestrict) in the C++ library, and
  # debug information makes each static link of a test program several times slower.
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DORVALE_BENCH=OFF "${settings[@]}" >/dev/null
fi
[ ${#targets[@]} -gt 0 ] || targets=(Launcher)
cmake --build "$build" -j"${ORVALE_JOBS:-$(nproc)}" --target "${targets[@]}"
