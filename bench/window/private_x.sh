# Sourced by the window benchmarks: a scratch folder $work, removed on exit together with the X
# server and the launcher whose id the script puts in $launcher_pid; start_x starts a private Xvfb
# (ending the one it started before), which picks a free display and writes its number to fd 3,
# and points DISPLAY at it.
work=$(mktemp -d)
xvfb_pid=""
launcher_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_x() {
  [ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
  rm -f "$work/display"
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 500); do [ -s "$work/display" ] && break; sleep 0.01; done
  export DISPLAY=":$(head -n1 "$work/display")" SDL_VIDEO_DRIVER=x11
}
