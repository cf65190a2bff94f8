#!/usr/bin/env python3
"""An HTTP proxy on 127.0.0.1 for tests: CONNECT tunnels (https) and absolute-form requests (plain
http), as a proxy of a company or a school does them. Nothing but 127.0.0.1 is reached.

    connect_proxy.py --log FILE

When ready it prints one JSON line {"port": N} and runs until its standard input closes. FILE gets
one line per request, its request line as it came ("CONNECT localhost:8443 HTTP/1.1"); a request
for a path alone goes where its Host header says. A CONNECT or
a request whose server does not answer gets 502 Bad Gateway; one for a host other than localhost
or 127.0.0.1 gets 403 Forbidden.
"""

import argparse
import json
import select
import socket
import socketserver
import sys
import threading

LOOPBACK = ("127.0.0.1", "localhost")


class Proxy(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, log):
        self.log = log
        self.log_lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), ProxyHandler)

    def note(self, line):
        with self.log_lock, open(self.log, "a") as f:
            f.write(line + "\n")


def host_header(headers):
    for header in headers:
        name, _, value = header.partition(":")
        if name.strip().lower() == "host":
            return value.strip()
    return ""


def relay(a, b):
    """Copies bytes both ways until either side closes."""
    sockets = [a, b]
    while True:
        ready, _, _ = select.select(sockets, [], [], 60)
        if not ready:
            return
        for s in ready:
            try:
                data = s.recv(65536)
                if data:
                    (b if s is a else a).sendall(data)
            except OSError:  # a client that gave up on a certificate resets its end
                return
            if not data:
                return


class ProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head:
            data = self.request.recv(4096)
            if not data:
                return
            head += data
        head, rest = head.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        self.server.note(lines[0])
        method, target, _ = (lines[0].split(" ") + ["", ""])[:3]
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            self.tunnel(host, port, rest)
        elif target.startswith("http://"):
            self.forward(method, target, lines[1:], rest)
        elif target.startswith("/") and host_header(lines[1:]):
            # Only the path, as Wine's WinHTTP asks a proxy: the Host header says where, as a
            # transparent proxy reads it.
            self.forward(method, "http://" + host_header(lines[1:]) + target, lines[1:], rest)
        else:
            self.answer(b"400 Bad Request")

    def answer(self, status):
        self.request.sendall(b"HTTP/1.1 " + status + b"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")

    def upstream(self, host, port):
        if host.strip("[]") not in LOOPBACK:
            self.answer(b"403 Forbidden")
            return None
        try:
            return socket.create_connection(("127.0.0.1", int(port)), timeout=10)
        except (OSError, ValueError):
            self.answer(b"502 Bad Gateway")
            return None

    def tunnel(self, host, port, rest):
        server = self.upstream(host, port)
        if not server:
            return
        with server:
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if rest:
                server.sendall(rest)
            relay(self.request, server)

    def forward(self, method, target, headers, rest):
        authority, _, path = target[len("http://"):].partition("/")
        host, _, port = authority.rpartition(":") if ":" in authority else (authority, "", "80")
        server = self.upstream(host, port)
        if not server:
            return
        kept = [h for h in headers if not h.lower().startswith(("connection:", "proxy-connection:"))]
        request = "\r\n".join([f"{method} /{path} HTTP/1.1"] + kept + ["Connection: close", "", ""])
        with server:
            server.sendall(request.encode("latin-1") + rest)
            relay(self.request, server)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    open(args.log, "w").close()
    proxy = Proxy(args.log)
    threading.Thread(target=proxy.serve_forever, daemon=True).start()
    print(json.dumps({"port": proxy.server_address[1]}), flush=True)
    while sys.stdin.buffer.read(4096):
        pass
    proxy.shutdown()


if __name__ == "__main__":
    main()
