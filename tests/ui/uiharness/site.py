"""A local update server on 127.0.0.1: manifest, changelog and archives from a folder, plus a
location that answers without a length and then sends nothing until the test lets go."""
import functools
import hashlib
import http.server
import io
import json
import os
import threading
import time
import zipfile

MANIFEST_PATH = "orvale/updates/latest.json"
STALL_PREFIX = "/stall/"
SLOW_PREFIX = "/slow/"  # the same files, trickled, so a test can watch the progress bar
SLOW_CHUNK = 32 * 1024
SLOW_PAUSE = 0.04

STAND_IN_GAME = b"""#!/bin/sh
# Stand-in game: records where and how it was started, then ends.
{ pwd; for argument in "$@"; do printf '%s\\n' "$argument"; done; } > game-started.txt
"""


class _Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, release=None, **kwargs):
        self.release = release
        super().__init__(*args, **kwargs)

    def do_GET(self):
        if self.path.startswith(STALL_PREFIX):
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.end_headers()
            self.wfile.flush()
            self.release.wait(60)
            return
        if self.path.startswith(SLOW_PREFIX):
            self.send_slowly(self.translate_path(self.path[len(SLOW_PREFIX) - 1:]))
            return
        super().do_GET()

    def send_slowly(self, path):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        for start in range(0, len(data), SLOW_CHUNK):
            self.wfile.write(data[start:start + SLOW_CHUNK])
            self.wfile.flush()
            time.sleep(SLOW_PAUSE)

    def log_message(self, *args):
        pass


class UpdateSite:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(os.path.join(folder, "orvale", "updates"), exist_ok=True)
        self._let_go = threading.Event()
        handler = functools.partial(_Handler, directory=folder, release=self._let_go)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.server.daemon_threads = True
        self.base = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def manifest_url(self):
        return self.base + MANIFEST_PATH

    def channel_url(self, channel):
        return self.base + "orvale/%s/latest.json" % channel

    def stalled_url(self, name):
        return self.base + STALL_PREFIX.lstrip("/") + name

    def write(self, relative, data):
        path = os.path.join(self.folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return self.base + relative

    def entry(self, version, archive, name=None, slow=False, bytes=None):
        """Puts an archive on the server and returns its manifest entry."""
        relative = "orvale/files/" + (name or "build-%s.zip" % version)
        url = self.write(relative, archive)
        if slow:
            url = self.base + SLOW_PREFIX.lstrip("/") + relative
        return {"version": version, "url": url, "sha256": hashlib.sha256(archive).hexdigest(),
                "bytes": len(archive) if bytes is None else bytes}

    def stalled_entry(self, version):
        """An entry whose download answers without a length and then never sends a byte."""
        return {"version": version, "url": self.stalled_url("build-%s.zip" % version),
                "sha256": "0" * 64, "bytes": 0}

    def publish(self, game=None, launcher=None, changelog=None, channel="updates"):
        """Writes a manifest (and its changelog) under orvale/CHANNEL/ and returns its URL."""
        manifest = {}
        if game:
            manifest["game"] = game
        if launcher:
            manifest["launcher"] = launcher
        if changelog is not None:
            body = json.dumps({"entries": changelog}).encode()
            manifest["changelog_url"] = self.write("orvale/%s/changelog.json" % channel, body)
        self.write("orvale/%s/latest.json" % channel, json.dumps(manifest).encode())
        return self.channel_url(channel)

    def release_stalled(self):
        """Ends every stalled answer; later requests to that location end at once too."""
        self._let_go.set()

    def close(self):
        self._let_go.set()
        self.server.shutdown()
        self.server.server_close()


def game_archive(extra_files=None):
    """A game build as the release tool lays it out: the executable beside the launcher."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        info = zipfile.ZipInfo("orvale")
        info.create_system = 3  # Unix, so the mode below counts
        info.external_attr = 0o100755 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, STAND_IN_GAME)
        for name, data in (extra_files or {}).items():
            archive.writestr(name, data)
    return buffer.getvalue()
