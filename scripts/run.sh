#!/usr/bin/env bash
# Builds, then starts the launcher against a demo that needs no network:
#   demo/site/          what a local update server on 127.0.0.1 serves: a game release made with
#                       tools/make-release (a stand-in game that shows its arguments) and a changelog
#   demo/console-game/  the player's console game files (default.xex, data0.big)
#   demo/launcher/      a launcher folder outside the build tree, whose orvale.toml points at them
# The archives come through the server's trickling location, so Install shows its progress bar.
# The release is signed with a throwaway key made on the first run; the demo's launcher is built
# with that key in a folder of its own (build-demo/, or $ORVALE_DEMO_BUILD_DIR), so it checks the
# signature as a keyed release build would. build/ stays the keyless default build.
#
#   scripts/run.sh [LAUNCHER OPTIONS]   opens the window (extra options go to the launcher)
#   scripts/run.sh --screenshots=DIR    writes play.png, whats-new.png and settings.png into DIR
#                                       from screenshot runs under Xvfb instead, offline.png (no
#                                       server) and downloading.png (Install pressed in the window)
# Without a display it runs the smoke test and the screenshots into demo/screenshots/.
# ORVALE_DEMO_DIR puts the demo elsewhere: the Play tab shows the console game folder's path, so the
# README's pictures are made with a demo in a neutral folder such as /opt/games/orvale.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVALE_BUILD_DIR:-$top/build}
demo_build=${ORVALE_DEMO_BUILD_DIR:-$top/build-demo}
"$top/scripts/build.sh"
"$build/Launcher" --smoke-test

# The throwaway key lives beside the demo build, so a second run does not rebuild for a new key.
key_dir=$demo_build/demo-key
if [ ! -f "$key_dir/orvale-update.pub" ]; then
  rm -rf "$key_dir"
  python3 "$top/tools/make-release" --devtool "$build/orvale-devtool" --new-key "$key_dir" >/dev/null
fi
public_key=$(sed -n 2p "$key_dir/orvale-update.pub")
cmake -S "$top" -B "$demo_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALE_TESTS=OFF \
  -DORVALE_BENCH=OFF "-DORVALE_UPDATE_PUBLIC_KEY=$public_key" >/dev/null
cmake --build "$demo_build" -j"${ORVALE_JOBS:-$(nproc)}" --target Launcher

demo=${ORVALE_DEMO_DIR:-$top/demo}
shots=""
case "${1:-}" in
  --screenshots=*) shots=$(realpath -m "${1#--screenshots=}"); shift ;;
esac
if [ -z "$shots" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): taking screenshots under Xvfb instead"
  shots=$demo/screenshots
fi

pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap finish EXIT

# A fresh demo each time, so the first start shows Install again. Only a folder this script made
# (it holds .orvale-demo) is ever removed.
if [ -e "$demo" ] && [ ! -e "$demo/.orvale-demo" ] && [ -n "$(ls -A "$demo" 2>/dev/null)" ]; then
  echo "run.sh: $demo exists and is not a demo folder made by this script; not touching it" >&2
  exit 1
fi
rm -rf "$demo"
mkdir -p "$demo"
touch "$demo/.orvale-demo"
mkdir -p "$demo/release/game/data" "$demo/site/orvale/updates" "$demo/console-game" "$demo/launcher"

cat >"$demo/release/game/orvale" <<'EOF'
#!/bin/sh
# Stand-in for the game: shows how the launcher started it and keeps a copy beside itself.
here=$(cd "$(dirname "$0")" && pwd)
{
  echo "Orvale Recomp (stand-in game) started in $(pwd) with:"
  for argument in "$@"; do echo "  $argument"; done
} | tee "$here/game-started.txt"
EOF
chmod 755 "$demo/release/game/orvale"
head -c 1500000 /dev/urandom >"$demo/release/game/data/world.pak"  # big enough to watch the bar
cat >"$demo/release/changes.txt" <<'EOF'
# 1.0.0 (2026-12-18)
- First build you can install from the launcher
- Settings from the launcher reach the game: fullscreen, vertical sync and volume
- Controllers plugged in while the launcher is open are counted at once

# 0.9.2 (2026-11-30)
- Faster start on handhelds
- Fixed a crash when the game folder was on a removable drive

# 0.9.0
- First public test build
EOF

printf 'XEX2' >"$demo/console-game/default.xex"
head -c 60 /dev/zero >>"$demo/console-game/default.xex"
head -c 4096 /dev/zero >"$demo/console-game/data0.big"

# The shared test server in plain HTTP, bound to 127.0.0.1 only.
python3 "$top/tests/support/test_server.py" --root "$demo/site" --work "$demo/server" >/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$demo/server/server.env" ] && break; sleep 0.1; done
# shellcheck disable=SC1091
. "$demo/server/server.env"
server=http://127.0.0.1:$HTTP_PORT
python3 "$top/tools/make-release" --devtool "$build/orvale-devtool" --out "$demo/site/orvale/updates" \
  --base-url "$server/slow/orvale/updates" --game "$demo/release/game" --game-version 1.0.0 \
  --changelog "$demo/release/changes.txt" --sign "$key_dir/orvale-update.key" >/dev/null
url=$server/orvale/updates/latest.json

cp "$demo_build/Launcher" "$demo/launcher/Launcher"
game_root=$(printf '%s' "$demo/console-game" | sed 's/\\/\\\\/g; s/"/\\"/g')
cat >"$demo/launcher/$(python3 "$top/tests/support/launcher_layout.py" settings_file)" <<EOF
# Orvale Recomp settings (demo)
[title]
game_root = "$game_root"

[ui]
fullscreen = true

[gpu]
vsync = true

[apu]
gain = 0.80
EOF

if [ -z "$shots" ]; then
  echo "run.sh: update server at $server, launcher in $demo/launcher (checks signatures of key $public_key)"
  "$demo/launcher/Launcher" "--update-url=$url" "$@"
  exit
fi

mkdir -p "$shots"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$demo/xvfb-display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$demo/xvfb-display" ] && break; sleep 0.1; done
display=:$(head -n1 "$demo/xvfb-display")
tab=0
for name in play whats-new settings; do
  DISPLAY=$display SDL_VIDEO_DRIVER=x11 WAYLAND_DISPLAY='' "$demo/launcher/Launcher" \
    "--screenshot=$demo/$name.bmp" "--tab=$tab" "--update-url=$url" >/dev/null
  python3 "$top/tools/bmp_to_png.py" "$demo/$name.bmp" "$shots/$name.png"
  echo "run.sh: wrote $shots/$name.png"
  tab=$((tab + 1))
done
# A first start with the server out of reach: the Play tab says so, with Retry.
DISPLAY=$display SDL_VIDEO_DRIVER=x11 WAYLAND_DISPLAY='' "$demo/launcher/Launcher" \
  "--screenshot=$demo/offline.bmp" "--tab=0" "--update-url=http://127.0.0.1:$REFUSED_PORT/orvale/updates/latest.json" \
  >/dev/null
python3 "$top/tools/bmp_to_png.py" "$demo/offline.bmp" "$shots/offline.png"
echo "run.sh: wrote $shots/offline.png"
# Install pressed in the shown window, captured while the trickled download runs.
python3 "$top/scripts/download_picture.py" "$display" "$demo/launcher/Launcher" "$url" "$shots/downloading.png"
echo "run.sh: wrote $shots/downloading.png"
