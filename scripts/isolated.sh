#!/usr/bin/env bash
# Runs a command (a test stage) in a private PID namespace with its own /proc. The running-game check
# of an update run looks at every process it can see, so a game, or another checkout's tests with
# their stand-in `orvale`, elsewhere on the machine would make the update tests fail; inside the
# namespace only the processes the tests started themselves are visible. --kill-child ends the whole
# namespace when this script is stopped, so no stand-in outlives an interrupted run.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: scripts/isolated.sh COMMAND [ARGUMENTS...]" >&2; exit 2; }
if [ "$(id -u)" -eq 0 ] && unshare --pid --fork --kill-child --mount-proc true 2>/dev/null; then
  exec unshare --pid --fork --kill-child --mount-proc "$@"
fi
echo "note: no private PID namespace here (it needs root): the tests see every process on the machine," \
  "so a program named orvale running elsewhere makes the update tests fail" >&2
exec "$@"
