#!/usr/bin/env bash
# CPU the launcher uses while it sits idle, in the foreground (16 ms frame budget) and in the
# background (100 ms), each over 10 s, from /proc/<pid>/stat under a private Xvfb. Xvfb has no GPU:
# Mesa's llvmpipe draws every frame on the CPU, so the foreground figure is mostly rasterising.
#   bench/window/idle_cpu.sh [path/to/Launcher] [seconds]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
launcher=${1:-$top/build/Launcher}
seconds=${2:-10}
. "$top/bench/window/private_x.sh"
start_x

# Outside the build folder, with an update server that refuses at once: the launcher idles.
mkdir "$work/launcher"
cp "$launcher" "$work/launcher/Launcher"
(cd "$work/launcher" && exec ./Launcher --update-url=http://127.0.0.1:1/latest.json >/dev/null) &
launcher_pid=$!
window=$(xdotool search --sync --onlyvisible --name '^Orvale Recomp$' | head -n1)
# A second client to hand the focus to for the background figure.
xmessage -geometry 200x50+900+600 "other window" &
other_pid=$!
other=$(xdotool search --sync --onlyvisible --name '^xmessage$' | head -n1)
sleep 5  # past the first check and the delayed clean-up

ticks() { awk '{ print $14 + $15 }' "/proc/$launcher_pid/stat"; }
measure() {
  local before after
  before=$(ticks); sleep "$seconds"; after=$(ticks)
  awk -v d=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * d / hz / s }'
}

focus_on() {
  xdotool windowfocus --sync "$1"; sleep 0.5
  [ "$(xdotool getwindowfocus)" = "$1" ] || { echo "could not give window $1 the focus" >&2; exit 1; }
}
focus_on "$window"
foreground=$(measure)
focus_on "$other"
background=$(measure)
kill "$other_pid" 2>/dev/null || true

echo "launcher idle CPU over ${seconds} s (percent of one core): foreground ${foreground}, background ${background}"
awk -v f="$foreground" -v b="$background" 'BEGIN { if (b > 0) printf "foreground / background ratio: %.1f\n", f / b }'
