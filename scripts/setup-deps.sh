#!/usr/bin/env bash
# Installs everything the build and the tests need, idempotently: Debian packages, the Dear ImGui
# source package and a static SDL3 built from its source package. A re-run with everything in
# place only checks and returns.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/.deps"
mkdir -p "$deps"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config dpkg-dev debian-archive-keyring
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libfontconfig-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libdeflate-dev
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxfixes-dev libxss-dev libxtst-dev
  libxkbcommon-dev libwayland-dev wayland-protocols libdecor-0-dev libudev-dev libdbus-1-dev
  libgl-dev libegl-dev libgles-dev libgl1-mesa-dri
  nginx-light openssl xvfb xauth xdotool x11-utils zip unzip tesseract-ocr python3 procps locales
  fonts-liberation ca-certificates libsodium-dev minisign librsvg2-bin desktop-file-utils clang-format gcovr git gdb
  tesseract-ocr-jpn tesseract-ocr-rus fonts-wqy-microhei libtomlplusplus-dev libarchive-dev
  # the benchmarks' peers and probes: bsdtar, the curl command, /usr/bin/time, strace
  libarchive-tools curl time strace
)
# The Windows tool chain, Wine and the GoogleTest sources for the cross build: about 200 MB more.
if [ "${ORVALE_WINDOWS:-1}" != 0 ]; then
  packages+=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 wine fonts-wine googletest)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# apt's machine-readable status lines (APT::Status-Fd) as one line per tenth of each phase, instead of
# minutes without a word; everything else apt and dpkg say goes to the log.
apt_progress() {
  awk -F: '$1 == "dlstatus" || $1 == "pmstatus" {
      phase = $1 == "dlstatus" ? "downloading" : "unpacking and setting up"
      step = int($3 / 10) * 10
      if (phase != shown_phase || step > shown_step) {
        printf "setup-deps: %s, %d%%\n", phase, step
        fflush()
        shown_phase = phase
        shown_step = step
      }
    }'
}
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt_log=$deps/apt.log
  echo "setup-deps: ${#missing[@]} Debian packages to install: ${missing[*]}"
  echo "setup-deps: updating the package lists from the machine's mirror"
  $SUDO apt-get update -qq >"$apt_log" 2>&1 || { cat "$apt_log" >&2; exit 1; }
  bytes=$(apt-get install --print-uris -qq --no-install-recommends "${missing[@]}" 2>/dev/null |
    awk '{ total += $3 } END { print total + 0 }')
  echo "setup-deps: installing them with what they need, $((bytes / 1000000)) MB to download (log: $apt_log)"
  if ! $SUDO apt-get install -y -qq --no-install-recommends -o APT::Status-Fd=1 "${missing[@]}" 2>>"$apt_log" |
    tee -a "$apt_log" | apt_progress; then
    tail -n 30 "$apt_log" >&2
    echo "setup-deps: apt-get install failed (the whole log: $apt_log)" >&2
    exit 1
  fi
  echo "setup-deps: Debian packages installed"
else
  echo "setup-deps: all ${#packages[@]} Debian packages are installed"
fi

# Source packages come from newer suites through a private apt configuration, so the machine's own
# sources stay untouched. The mirror is whatever the machine already uses.
apt_src_dir=""
apt_src() {
  if [ -z "$apt_src_dir" ]; then
    apt_src_dir=$(mktemp -d)
    local uri
    uri=$(grep -h '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1 | awk '{print $2}' || true)
    if [ -z "$uri" ]; then
      uri=$(grep -hE '^deb ' /etc/apt/sources.list 2>/dev/null | head -n1 | awk '{print $2}' || true)
    fi
    [ -n "$uri" ] || { echo "setup-deps: no apt mirror configured" >&2; exit 1; }
    mkdir -p "$apt_src_dir/lists/partial"
    {
      echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main"
      echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri sid main"
    } >"$apt_src_dir/sources.list"
    apt_opts=(-o "Dir::Etc::sourcelist=$apt_src_dir/sources.list" -o "Dir::Etc::sourceparts=-"
      -o "Dir::State::Lists=$apt_src_dir/lists" -o "Acquire::Check-Valid-Until=false"
      -o "APT::Sandbox::User=root")
    echo "setup-deps: reading the source package lists of trixie and sid from $uri"
    apt-get "${apt_opts[@]}" update -qq
  fi
}
fetch_source() { # package, exact version, destination folder
  local pkg=$1 ver=$2 dest=$3 work
  apt_src
  work=$(mktemp -d)
  (cd "$work" && { apt-get "${apt_opts[@]}" source -qq --download-only "$pkg=$ver" >/dev/null 2>&1 ||
                   apt-get "${apt_opts[@]}" source -qq --download-only "$pkg" >/dev/null; } &&
    dpkg-source -x --no-check ./*.dsc src >/dev/null)
  rm -rf "$dest"
  mv "$work/src" "$dest"
  rm -rf "$work"
}

# Dear ImGui: the project compiles the core files and the back ends it needs.
if [ ! -f "$deps/imgui/.stamp" ]; then
  echo "setup-deps: fetching the Dear ImGui source package"
  fetch_source imgui 1.92.2b+ds-1 "$deps/imgui"
  num=$(grep -m1 '#define IMGUI_VERSION_NUM' "$deps/imgui/imgui.h" | awk '{print $3}')
  [ "${num:-0}" -ge 19200 ] || { echo "setup-deps: Dear ImGui $num is older than 1.92" >&2; exit 1; }
  echo "$num" >"$deps/imgui/.stamp"
fi

# SDL3, static, with only what the launcher uses: video (X11/Wayland) with OpenGL, the joystick and
# gamepad subsystem with virtual joysticks, and the folder dialog.
sdl_flags="-DSDL_STATIC=ON -DSDL_SHARED=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_TESTS=OFF
 -DSDL_AUDIO=OFF -DSDL_GPU=OFF -DSDL_RENDER=OFF -DSDL_CAMERA=OFF -DSDL_VULKAN=OFF -DSDL_KMSDRM=OFF
 -DSDL_PIPEWIRE=OFF -DSDL_IBUS=OFF -DSDL_LIBURING=OFF -DSDL_VIDEO=ON -DSDL_X11=ON -DSDL_WAYLAND=ON
 -DSDL_OPENGL=ON -DSDL_OPENGLES=ON -DSDL_JOYSTICK=ON -DSDL_HIDAPI=ON -DSDL_VIRTUAL_JOYSTICK=ON
 -DSDL_DIALOG=ON -DSDL_SENSOR=ON -DSDL_HAPTIC=ON -DSDL_POWER=OFF"
sdl_stamp="3.2.10 $(echo $sdl_flags | tr -s ' \n' ' ')"
if [ "$(cat "$deps/sdl3/.stamp" 2>/dev/null)" != "$sdl_stamp" ]; then
  echo "setup-deps: fetching the SDL3 source package"
  fetch_source libsdl3 3.2.10+ds-1 "$deps/sdl3-src"
  rm -rf "$deps/sdl3-build" "$deps/sdl3"
  echo "setup-deps: building a static SDL3 into .deps/sdl3 (about a minute; log: .deps/sdl3-build.log)"
  # shellcheck disable=SC2086
  cmake -S "$deps/sdl3-src" -B "$deps/sdl3-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX="$deps/sdl3" $sdl_flags >"$deps/sdl3-configure.log"
  cmake --build "$deps/sdl3-build" >"$deps/sdl3-build.log"
  cmake --install "$deps/sdl3-build" >/dev/null
  rm -rf "$deps/sdl3-build" "$deps/sdl3-src"
  echo "$sdl_stamp" >"$deps/sdl3/.stamp"
fi

# ---- Windows: SDL3 cross-built with mingw-w64 for the Windows launcher (ORVALE_WINDOWS=0 skips it).
# Only the gamepad subsystem is used there; the window, renderer and dialogs are Win32's own.
if [ "${ORVALE_WINDOWS:-1}" != 0 ]; then
  sdl_win_flags="-DSDL_STATIC=ON -DSDL_SHARED=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_TESTS=OFF
   -DSDL_VIDEO=OFF -DSDL_AUDIO=OFF -DSDL_RENDER=OFF -DSDL_GPU=OFF -DSDL_CAMERA=OFF -DSDL_DIALOG=OFF
   -DSDL_VULKAN=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_JOYSTICK=ON -DSDL_HIDAPI=ON
   -DSDL_VIRTUAL_JOYSTICK=ON -DSDL_SENSOR=ON -DSDL_HAPTIC=ON -DSDL_POWER=OFF"
  sdl_win_stamp="3.2.10 $(echo $sdl_win_flags | tr -s ' \n' ' ')"
  if [ "$(cat "$deps/sdl3-win/.stamp" 2>/dev/null)" != "$sdl_win_stamp" ]; then
    echo "setup-deps: fetching the SDL3 source package for the Windows build"
    fetch_source libsdl3 3.2.10+ds-1 "$deps/sdl3-win-src"
    echo "setup-deps: cross-building SDL3 for Windows into .deps/sdl3-win (about a minute)"
    rm -rf "$deps/sdl3-win-build" "$deps/sdl3-win"
    # shellcheck disable=SC2086
    cmake -S "$deps/sdl3-win-src" -B "$deps/sdl3-win-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$deps/sdl3-win" \
      $sdl_win_flags >"$deps/sdl3-win-configure.log"
    cmake --build "$deps/sdl3-win-build" >"$deps/sdl3-win-build.log"
    cmake --install "$deps/sdl3-win-build" >/dev/null
    rm -rf "$deps/sdl3-win-build" "$deps/sdl3-win-src"
    echo "$sdl_win_stamp" >"$deps/sdl3-win/.stamp"
  fi
  # libsodium for the update signature check, static, from its Debian source package (the Linux
  # build uses the libsodium-dev package instead).
  sodium_win_version="$(dpkg-query -W -f='${Version}' libsodium-dev)"
  sodium_win_stamp="static mingw-w64 1"
  if [ "$(cat "$deps/libsodium-win/.stamp" 2>/dev/null)" != "$sodium_win_stamp" ]; then
    echo "setup-deps: cross-building libsodium for Windows (about a minute)"
    fetch_source libsodium "$sodium_win_version" "$deps/libsodium-win-src"
    rm -rf "$deps/libsodium-win"
    (cd "$deps/libsodium-win-src" &&
      ./configure --host=x86_64-w64-mingw32 --prefix="$deps/libsodium-win" --disable-shared --enable-static \
        --disable-ssp >"$deps/libsodium-win-configure.log" 2>&1 &&
      make -j4 >"$deps/libsodium-win-build.log" 2>&1 && make install >/dev/null 2>&1)
    rm -rf "$deps/libsodium-win-src"
    echo "$sodium_win_stamp" >"$deps/libsodium-win/.stamp"
  fi
  # GoogleTest for the unit tests built for Windows, from the Debian sources of the same version.
  gtest_win_stamp="$(dpkg-query -W -f='${Version}' googletest)"
  if [ "$(cat "$deps/gtest-win/.stamp" 2>/dev/null)" != "$gtest_win_stamp" ]; then
    echo "setup-deps: cross-building GoogleTest for Windows"
    rm -rf "$deps/gtest-win-build" "$deps/gtest-win"
    cmake -S /usr/src/googletest -B "$deps/gtest-win-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$deps/gtest-win" \
      -Dgtest_disable_pthreads=ON >"$deps/gtest-win-configure.log"
    cmake --build "$deps/gtest-win-build" >"$deps/gtest-win-build.log"
    cmake --install "$deps/gtest-win-build" >/dev/null
    rm -rf "$deps/gtest-win-build"
    echo "$gtest_win_stamp" >"$deps/gtest-win/.stamp"
  fi
fi
[ -z "$apt_src_dir" ] || rm -rf "$apt_src_dir"
echo "setup-deps: ready"
