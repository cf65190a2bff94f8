#!/usr/bin/env python3
"""A local update server for tests: nginx on 127.0.0.1 over HTTP and HTTPS, with a CA and server
certificates made by openssl on the spot, plus a tiny Python server for answers nginx will not give
(stalls, garbage, an endless body). Nothing listens beyond 127.0.0.1.

    test_server.py --root DIR --work DIR [--until-stdin-closes]

DIR given to --root is served as is. Everything else (keys, certificates, nginx.conf, pid, logs)
goes into --work. When ready, one JSON line goes to standard output and the same facts are written
to WORK/server.json and, as shell assignments, to WORK/server.env. The server runs until SIGTERM or
SIGINT, or, with --until-stdin-closes, until its standard input closes (so it cannot outlive a test
that dies).

Locations on the nginx ports (HTTP at http_port, HTTPS at https_port, host localhost or 127.0.0.1):
    /NAME                        the file ROOT/NAME, whole whatever a conditional request asks
    /conditional/NAME            the same, answering conditional requests as nginx does (304)
    /chunked/NAME                the file without Content-Length (chunked)
    /no-ranges/NAME              the file, whole, whatever Range asks for
    /slow/NAME                   the file at about 256 KiB/s
    /status/404, /status/500, /status/403, /status/204
    /redirect-301/NAME           301 to NAME, same scheme and port
    /redirect-302/NAME           302 to NAME, same scheme and port
    /redirect-relative/NAME      302 with a relative Location
    /redirect-to-http/NAME       302 to http://127.0.0.1:HTTP_PORT/NAME
    /redirect-to-https/NAME      302 to https://localhost:HTTPS_PORT/NAME
    /redirect-loop               302 to itself, forever
    /busy-429/VALUE/ANY, /busy-503/VALUE/ANY
                                 429 or 503 with "Retry-After: VALUE" (none when VALUE is empty)
WORK/access.log gets one line per request: uri|user agent|Cache-Control|Pragma|Accept.
WORK/ranges.log gets one line per request: uri|status|body bytes sent|Range|If-Range.
WORK/validators.log gets one line per request: uri|status|body bytes sent|If-None-Match|If-Modified-Since.
other_ca_port: HTTPS serving ROOT with a certificate from a second CA (other_ca_file).
stall_port (plain HTTP, Python):
    /stall-headers               reads the request, never answers
    /stall-body/N                200 with Content-Length 1 MiB, sends N bytes, then nothing
    /cut-body/N                  200 with Content-Length 1 MiB, sends N bytes, then closes
    /garbage                     bytes that are not HTTP, then closes
    /endless                     a chunked 200 whose body never ends
    /drip/N                      200 with Content-Length N, one byte every 0.1 s
    /length/N                    200 announcing N bytes, then the connection closes
    /interim                     a 103 answer with its own headers, then a 200 with the body "final"
    /cut-once/K/NAME             the first request: ROOT/NAME's headers (with nginx's ETag) and its
                                 first K bytes, then the connection closes; later ones: a 302 to
                                 NAME on the nginx HTTP port
    /wrong-range/NAME            a 206 to "Range: bytes=A-B" with ROOT/NAME's bytes A+1 to B+1, and a
                                 Content-Range that says so
    /cut-range/K/NAME            a 206 to "Range: bytes=A-B" with the right Content-Range, its first K
                                 bytes, then the connection closes
    /replaced-after-first/NAME   the first request: a 206 of the range asked with the ETag "first";
                                 later ones: ROOT/NAME whole with the ETag "second", as a server
                                 answers an If-Range once the file was replaced
refused_port: nothing listens there.
"""

import argparse
import ctypes
import json
import os
import shlex
import signal
import socket
import socketserver
import subprocess
import sys
import threading
import time

NGINX = "/usr/sbin/nginx"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_ca(work, name, common_name):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "3", "-subj", f"/CN={common_name}",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=work)


def make_server_cert(work, ca, name):
    with open(os.path.join(work, "server-ext.cnf"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", "/CN=localhost", cwd=work)
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
            "-CAcreateserial", "-out", f"{name}.pem", "-days", "3", "-extfile", "server-ext.cnf", cwd=work)


def nginx_conf(work, root, ports):
    root = os.path.abspath(root).rstrip("/") + "/"
    tmp = os.path.join(work, "nginx-tmp")
    os.makedirs(tmp, exist_ok=True)
    user = "user root;\n" if os.geteuid() == 0 else ""
    http, https, other = ports["http_port"], ports["https_port"], ports["other_ca_port"]
    return f"""{user}daemon off;
worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/error.log warn;
events {{ worker_connections 128; }}
http {{
  log_format probe '$request_uri|$http_user_agent|$http_cache_control|$http_pragma|$http_accept';
  access_log {work}/access.log probe;
  log_format ranges escape=none '$request_uri|$status|$body_bytes_sent|$http_range|$http_if_range';
  access_log {work}/ranges.log ranges;
  log_format validators escape=none '$request_uri|$status|$body_bytes_sent|$http_if_none_match|$http_if_modified_since';
  access_log {work}/validators.log validators;
  client_body_temp_path {tmp}/body;
  proxy_temp_path {tmp}/proxy;
  fastcgi_temp_path {tmp}/fastcgi;
  uwsgi_temp_path {tmp}/uwsgi;
  scgi_temp_path {tmp}/scgi;
  default_type application/octet-stream;
  server_tokens off;
  keepalive_timeout 5;
  server {{
    listen 127.0.0.1:{http};
    listen 127.0.0.1:{https} ssl;
    server_name localhost 127.0.0.1;
    ssl_certificate {work}/server.pem;
    ssl_certificate_key {work}/server.key;
    root {root};
    # nginx's validators are the file's time to the second and its size: tests that republish a
    # file within one second would be told it had not changed. Only /conditional/ answers 304.
    location / {{ if_modified_since off; }}
    location /conditional/ {{ alias {root}; }}
    location /chunked/ {{ alias {root}; ssi on; ssi_types *; }}
    location /slow/ {{ alias {root}; limit_rate 256k; }}
    location /no-ranges/ {{ alias {root}; max_ranges 0; }}
    location = /status/404 {{ return 404; }}
    location = /status/500 {{ return 500; }}
    location = /status/403 {{ return 403; }}
    location = /status/204 {{ return 204; }}
    location ~ ^/redirect-301/(.*)$ {{ return 301 $scheme://$http_host/$1; }}
    location ~ ^/redirect-302/(.*)$ {{ return 302 $scheme://$http_host/$1; }}
    location ~ ^/redirect-relative/(.*)$ {{ absolute_redirect off; return 302 /$1; }}
    location ~ ^/redirect-to-http/(.*)$ {{ return 302 http://127.0.0.1:{http}/$1; }}
    location ~ ^/redirect-to-https/(.*)$ {{ return 302 https://localhost:{https}/$1; }}
    location = /redirect-loop {{ return 302 $scheme://$http_host/redirect-loop; }}
    location ~ ^/busy-429/([^/]*)/ {{ add_header Retry-After $1 always; return 429; }}
    location ~ ^/busy-503/([^/]*)/ {{ add_header Retry-After $1 always; return 503; }}
  }}
  server {{
    listen 127.0.0.1:{other} ssl;
    server_name localhost 127.0.0.1;
    ssl_certificate {work}/other-server.pem;
    ssl_certificate_key {work}/other-server.key;
    root {root};
  }}
}}
"""


class OddAnswers(socketserver.ThreadingTCPServer):
    """Answers nginx will not give. Handlers hold their connection until the server stops."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, root):
        self.stopping = threading.Event()
        self.root = root
        self.http_port = 0
        self.cut_paths = set()
        self.cut_lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), OddAnswerHandler)


def nginx_etag(path):
    """The ETag nginx gives a static file: its modification time and size in hexadecimal."""
    info = os.stat(path)
    return '"%x-%x"' % (int(info.st_mtime), info.st_size)


class OddAnswerHandler(socketserver.BaseRequestHandler):
    def handle(self):
        request = b""
        while b"\r\n\r\n" not in request:
            data = self.request.recv(4096)
            if not data:
                return
            request += data
        path = request.split(b" ")[1].decode("ascii", "replace") if b" " in request else "/"
        try:
            if path.startswith("/stall-body/") or path.startswith("/cut-body/"):
                count = int(path.rsplit("/", 1)[1])
                self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + b"s" * count)
                if path.startswith("/cut-body/"):
                    return
            elif path.startswith("/drip/"):
                count = int(path.rsplit("/", 1)[1])
                self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % count)
                for _ in range(count):
                    if self.server.stopping.wait(0.1):
                        return
                    self.request.sendall(b"d")
                return
            elif path.startswith("/length/"):
                self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % int(path[8:]))
                return
            elif path.startswith("/cut-once/"):
                _, _, keep, name = path.split("/", 3)
                with self.server.cut_lock:
                    first = path not in self.server.cut_paths
                    self.server.cut_paths.add(path)
                if not first:
                    location = "http://127.0.0.1:%d/%s" % (self.server.http_port, name)
                    self.request.sendall(b"HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n"
                                         b"Connection: close\r\n\r\n" % location.encode())
                    return
                file = os.path.join(self.server.root, name)
                with open(file, "rb") as f:
                    data = f.read()
                self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nETag: %s\r\n\r\n"
                                     % (len(data), nginx_etag(file).encode()) + data[:int(keep)])
                return
            elif path.startswith("/replaced-after-first/"):
                with self.server.cut_lock:
                    first = path not in self.server.cut_paths
                    self.server.cut_paths.add(path)
                if first:
                    self.partial_answer(request, "/wrong-range/" + path[len("/replaced-after-first/"):],
                                        shift=0, etag=b'"first"')
                else:
                    with open(os.path.join(self.server.root, path[len("/replaced-after-first/"):]), "rb") as f:
                        data = f.read()
                    self.request.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nETag: "second"\r\n'
                                         b"Connection: close\r\n\r\n" % len(data) + data)
                return
            elif path.startswith("/wrong-range/") or path.startswith("/cut-range/"):
                self.partial_answer(request, path)
                return
            elif path == "/interim":
                self.request.sendall(b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n"
                                     b"Content-Length: 999\r\n\r\n"
                                     b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfinal")
                return
            elif path == "/garbage":
                self.request.sendall(bytes(range(256)) * 4)
                return
            elif path == "/endless":
                self.request.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                chunk = b"%x\r\n%s\r\n" % (65536, b"[" * 65536)
                while not self.server.stopping.is_set():
                    self.request.sendall(chunk)
                return
            self.server.stopping.wait()
        except OSError:
            pass


    def partial_answer(self, request, path, shift=1, etag=None):
        """The lies a server may tell a range request: another range than the one asked, or the
        right one cut short."""
        wrong = path.startswith("/wrong-range/")
        if wrong:
            name, keep = path[len("/wrong-range/"):], None
        else:
            _, _, keep, name = path.split("/", 3)
            keep = int(keep)
        asked = [line for line in request.split(b"\r\n") if line.lower().startswith(b"range: bytes=")]
        first, last = (int(n) for n in asked[0].split(b"=", 1)[1].split(b"-"))
        if wrong:
            first, last = first + shift, last + shift
        with open(os.path.join(self.server.root, name), "rb") as f:
            data = f.read()
        body = data[first:last + 1]
        head = (b"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes %d-%d/%d\r\nContent-Length: %d\r\n"
                % (first, last, len(data), len(body)) + (b"ETag: %s\r\n" % etag if etag else b"") +
                b"Connection: close\r\n\r\n")
        self.request.sendall(head + (body if keep is None else body[:keep]))


def wait_for_ports(ports, nginx, pid_file, deadline):
    while time.monotonic() < deadline:
        if nginx.poll() is not None:
            return False
        # nginx writes its pid file only once every listening socket is its own; until then a port
        # that answers may belong to another test's server that picked the same free port.
        if not os.path.exists(pid_file):
            time.sleep(0.02)
            continue
        try:
            for port in ports:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.02)
    return False


def die_with_parent():
    # nginx must not outlive this script, even when it is killed.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def start_nginx(work, root):
    for _ in range(5):
        ports = {"http_port": free_port(), "https_port": free_port(), "other_ca_port": free_port()}
        if len(set(ports.values())) < 3:
            continue
        conf = os.path.join(work, "nginx.conf")
        pid_file = os.path.join(work, "nginx.pid")
        if os.path.exists(pid_file):
            os.remove(pid_file)
        with open(conf, "w") as f:
            f.write(nginx_conf(work, root, ports))
        nginx = subprocess.Popen([NGINX, "-p", work + "/", "-e", os.path.join(work, "error.log"), "-c", conf],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 preexec_fn=die_with_parent)
        if wait_for_ports(ports.values(), nginx, pid_file, time.monotonic() + 10):
            return nginx, ports
        nginx.kill()
        nginx.wait()
    with open(os.path.join(work, "error.log"), errors="replace") as f:
        sys.exit("nginx did not start:\n" + f.read())


def write_atomically(path, text):
    with open(path + ".part", "w") as f:
        f.write(text)
    os.replace(path + ".part", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--until-stdin-closes", action="store_true")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)

    make_ca(work, "ca", "Orvale Test CA")
    make_server_cert(work, "ca", "server")
    make_ca(work, "other-ca", "Some Other CA")
    make_server_cert(work, "other-ca", "other-server")

    nginx, ports = start_nginx(work, args.root)
    odd = OddAnswers(os.path.abspath(args.root))
    odd.http_port = ports["http_port"]
    threading.Thread(target=odd.serve_forever, daemon=True).start()

    info = dict(ports)
    info["stall_port"] = odd.server_address[1]
    # Bound but never listening: connections are refused, and no other server can take the port.
    refused = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    refused.bind(("127.0.0.1", 0))
    info["refused_port"] = refused.getsockname()[1]
    info["ca_file"] = os.path.join(work, "ca.pem")
    info["other_ca_file"] = os.path.join(work, "other-ca.pem")
    info["pid"] = os.getpid()
    # Whole files only: a script polling for them never reads half of one.
    write_atomically(os.path.join(work, "server.json"), json.dumps(info))
    write_atomically(os.path.join(work, "server.env"),
                     "".join(f"{key.upper()}={shlex.quote(str(value))}\n" for key, value in info.items()))
    print(json.dumps(info), flush=True)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    if args.until_stdin_closes:
        def watch_stdin():
            while sys.stdin.buffer.read(4096):
                pass
            stop.set()
        threading.Thread(target=watch_stdin, daemon=True).start()
    while not stop.wait(0.2):
        if nginx.poll() is not None:
            break

    odd.stopping.set()
    odd.shutdown()
    nginx.terminate()
    try:
        nginx.wait(timeout=5)
    except subprocess.TimeoutExpired:
        nginx.kill()
        nginx.wait()


if __name__ == "__main__":
    main()
