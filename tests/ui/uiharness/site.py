"""The update server of the window tests: the shared nginx fixture (tests/support/test_server.py)
on 127.0.0.1, serving manifests, changelogs and archives written into its folder."""
import hashlib
import io
import json
import os
import subprocess
import sys
import zipfile

FIXTURE = os.path.join(os.path.dirname(__file__), "..", "..", "support", "test_server.py")
TEST_KEY = os.path.join(os.path.dirname(__file__), "..", "..", "update", "keys", "test-update.key")

STAND_IN_GAME = b"""#!/bin/sh
# Stand-in game: records where and how it was started, then ends.
{ pwd; for argument in "$@"; do printf '%s\\n' "$argument"; done; } > game-started.txt
"""


class UpdateSite:
    def __init__(self, folder):
        self.folder = os.path.join(folder, "root")
        os.makedirs(self.folder)
        # The fixture ends when its standard input closes, so it cannot outlive the tests.
        self.process = subprocess.Popen(
            [sys.executable, FIXTURE, "--root", self.folder, "--work", os.path.join(folder, "work"),
             "--until-stdin-closes"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        facts = json.loads(self.process.stdout.readline())
        self.base = "http://127.0.0.1:%d/" % facts["http_port"]
        self.stall_base = "http://127.0.0.1:%d/" % facts["stall_port"]
        self.silent_url = self.stall_base + "stall-headers"  # takes the request, never answers
        self.unreachable_url = "http://127.0.0.1:%d/orvale/updates/latest.json" % facts["refused_port"]

    def channel_url(self, channel):
        return self.base + "orvale/%s/latest.json" % channel

    def write(self, relative, data):
        path = os.path.join(self.folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return self.base + relative

    def entry(self, version, archive, bytes=None, slow=False):
        """Puts an archive on the server and returns its manifest entry; a slow one comes through
        the fixture's trickling location."""
        relative = "orvale/files/build-%s.zip" % version
        url = self.write(relative, archive)
        if slow:
            url = self.base + "slow/" + relative
        return {"version": version, "url": url, "sha256": hashlib.sha256(archive).hexdigest(),
                "bytes": len(archive) if bytes is None else bytes}

    def stalled_entry(self, version):
        """An entry whose server takes the request and never answers: the download stays at 0 of
        an unknown total."""
        return {"version": version, "url": self.silent_url, "sha256": "0" * 64, "bytes": 0}

    def publish(self, game=None, launcher=None, changelog=None, channel="updates", changelog_digest=False,
                sign=False, channels=None):
        """Writes a manifest (and its changelog) under orvale/CHANNEL/ and returns its URL; with
        changelog_digest the manifest names the changelog's SHA-256, and with sign minisign signs it
        with the tests' key (tests/update/keys), as make-release --sign would. `channels` holds the
        other update channels' entries, as make-release --channel writes them."""
        manifest = {}
        if channels:
            manifest["channels"] = channels
        if game:
            manifest["game"] = game
        if launcher:
            manifest["launcher"] = launcher
        if changelog is not None:
            body = json.dumps({"entries": changelog}).encode()
            manifest["changelog_url"] = self.write("orvale/%s/changelog.json" % channel, body)
            if changelog_digest:
                manifest["changelog_sha256"] = hashlib.sha256(body).hexdigest()
        self.write("orvale/%s/latest.json" % channel, json.dumps(manifest).encode())
        if sign:
            subprocess.run(["minisign", "-S", "-s", TEST_KEY, "-m",
                            os.path.join(self.folder, "orvale", channel, "latest.json")],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, timeout=60)
        return self.channel_url(channel)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=20)
        self.process.stdout.close()


def game_archive(filler=0):
    """A game build as the release tool lays it out: the executable beside the launcher, and
    optionally that many bytes that do not compress, so that its download takes a while."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        info = zipfile.ZipInfo("orvale")
        info.create_system = 3  # Unix, so the mode below counts
        info.external_attr = 0o100755 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, STAND_IN_GAME)
        if filler:
            archive.writestr("data1.pak", os.urandom(filler))
    return buffer.getvalue()
