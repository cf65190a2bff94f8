#!/usr/bin/env bash
# Makes the launcher folder a maintainer publishes (the --launcher folder of tools/make-release):
# a Release build without test hooks, stripped, and nothing else in the folder.
#
#   scripts/package.sh [--windows] [OUT]
#
# OUT defaults to dist/launcher-linux/ (dist/launcher-windows/ with --windows) and is replaced.
# The builds go to build-release/ and build-win-release/ (ORVALE_PACKAGE_BUILD_DIR overrides), and
# ORVALE_SKIP_SETUP=1 skips the package check of scripts/setup-deps.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${ORVALE_JOBS:-$(nproc)}
platform=linux
if [ "${1:-}" = --windows ]; then
  platform=windows
  shift
fi
out=${1:-$top/dist/launcher-$platform}
# -O2: GCC 12's -O3 warns falsely (-Wrestrict) inside the C++ library, and warnings are errors.
release_options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DORVALE_TESTS=OFF -DORVALE_BENCH=OFF -DORVALE_FAULT_INJECTION=OFF)

[ -n "${ORVALE_SKIP_SETUP:-}" ] || ORVALE_WINDOWS=$([ $platform = windows ] && echo 1 || echo "${ORVALE_WINDOWS:-1}") \
  "$top/scripts/setup-deps.sh"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
if [ $platform = linux ]; then
  build=${ORVALE_PACKAGE_BUILD_DIR:-$top/build-release}
  echo "package: building the Release launcher in $build"
  cmake -S "$top" -B "$build" "${release_options[@]}" >/dev/null
  cmake --build "$build" -j"$jobs" --target Launcher desktop_files
  cmake --install "$build" --prefix "$stage" --strip >/dev/null
  executable=$stage/lib/orvale-recomp/Launcher
else
  build=${ORVALE_PACKAGE_BUILD_DIR:-$top/build-win-release}
  echo "package: cross-building the Release launcher in $build"
  cmake -S "$top" -B "$build" "${release_options[@]}" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" >/dev/null
  cmake --build "$build" -j"$jobs" --target Launcher
  x86_64-w64-mingw32-strip -o "$stage/Launcher.exe" "$build/Launcher.exe"
  executable=$stage/Launcher.exe
fi

rm -rf "$out"
mkdir -p "$out"
cp -p "$executable" "$out/"
echo "package: $out/$(basename "$executable") ($(stat -c %s "$executable") bytes, stripped)"
