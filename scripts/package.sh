#!/usr/bin/env bash
# Makes the launcher folder a maintainer publishes (the --launcher folder of tools/make-release):
# a Release build without test hooks, stripped, and nothing else in the folder.
#
#   scripts/package.sh [--windows] [--update-key KEY]... [OUT]
#
# KEY is a minisign public key (its base64 line, or the .pub file) that the launcher's update
# manifests must be signed with; give it again for each key the launcher is to trust (while moving
# to a new key). ORVALE_UPDATE_PUBLIC_KEY gives them too (separated by commas). Without a key the
# launcher checks no signatures, and the script says so: tools/make-release --sign refuses it.
# OUT defaults to dist/launcher-linux/ (dist/launcher-windows/ with --windows) and is replaced.
# The builds go to build-release/ and build-win-release/ (ORVALE_PACKAGE_BUILD_DIR overrides), and
# ORVALE_SKIP_SETUP=1 skips the package check of scripts/setup-deps.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${ORVALE_JOBS:-$(nproc)}
platform=linux
keys=${ORVALE_UPDATE_PUBLIC_KEY:-}
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) platform=windows ;;
    --update-key)
      [ $# -ge 2 ] || { echo "package: --update-key needs a key" >&2; exit 2; }
      key=$2
      # A .pub file: its second line is the key.
      [ ! -f "$key" ] || key=$(sed -n 2p "$key")
      keys=${keys:+$keys,}$key
      shift ;;
    --update-key=*) echo "package: write --update-key KEY (two words)" >&2; exit 2 ;;
    -*) echo "package: unknown option $1" >&2; exit 2 ;;
    *) out=$1 ;;
  esac
  shift
done
out=${out:-$top/dist/launcher-$platform}
# -O2: GCC 12's -O3 warns falsely (-Wrestrict) inside the C++ library, and warnings are errors.
release_options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DORVALE_TESTS=OFF -DORVALE_BENCH=OFF -DORVALE_FAULT_INJECTION=OFF
  "-DORVALE_UPDATE_PUBLIC_KEY=$keys")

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
if [ -n "$keys" ]; then
  echo "package: it checks update signatures ($(tr ',' ' ' <<<"$keys" | wc -w) key(s))"
else
  echo "package: warning: built without an update key, so it checks no signatures (--update-key KEY)" >&2
fi
