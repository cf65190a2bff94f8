# Sourced by the install benchmarks: their work folder, its loopback nginx and the helpers every one
# of them measures with.

# make_bench_work NAME: a fresh $work under TMPDIR, its nginx stopped and the folder removed on exit
# (kept with KEEP=1).
make_bench_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  chmod 755 "$work"  # nginx's workers run as an unprivileged user
  trap bench_cleanup EXIT
}
bench_cleanup() {
  [ -f "$work/nginx/nginx.pid" ] && kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}

# A free port on 127.0.0.1.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_site_nginx PORT [LOG_DIRECTIVES]: nginx serving $work/site on PORT, its pid in
# $work/nginx/nginx.pid (for the trap), answering once it returns; LOG_DIRECTIVES replace
# "access_log off;".
start_site_nginx() {
  mkdir -p "$work/nginx/logs" "$work/site"
  cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 64; }
http {
  ${2:-access_log off;}
  sendfile on;
  server {
    listen 127.0.0.1:$1;
    root $work/site;
  }
}
EOF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx"
  mkdir -p "$work/site/orvale/updates" && echo '{}' >"$work/site/orvale/updates/ping"
  for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$1/orvale/updates/ping" && break; sleep 0.05; done
}

measure() {  # prints "seconds kilobytes" of the command
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  cat "$work/time"
}

same_files() {  # every file of the game ($1) is in the folder ($2) with the same bytes
  python3 - "$1" "$2" <<'EOF'
import filecmp, os, sys
game, folder = sys.argv[1], sys.argv[2]
for top, dirs, files in os.walk(game):
    for name in files:
        path = os.path.join(top, name)
        other = os.path.join(folder, os.path.relpath(path, game))
        if not os.path.isfile(other) or not filecmp.cmp(path, other, shallow=False):
            sys.exit(f"differs: {os.path.relpath(path, game)}")
EOF
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
