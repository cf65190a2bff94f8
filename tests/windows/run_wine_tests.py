#!/usr/bin/env python3
"""The Windows launcher under Wine: one Xvfb, one fresh Wine prefix in a temp folder, one loopback
update server (tests/support/test_server.py). Runs the unit tests built for Windows, the smoke
test, --check over HTTP and HTTPS, --update with the self-update hand-over, the executable's
resources, and screenshots of each tab at scales of 1, 1.5 and 2 compared with the Linux launcher's
picture of the same state.

    run_wine_tests.py --win-build DIR --linux-build DIR

Prints one line per check and finally "wine: N passed, M failed"; exits 1 when anything failed
twice in a row (a check that fails runs once more).
"""

import argparse
import contextlib
import fcntl
import hashlib
import json
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zipfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
import pe_resources  # noqa: E402
from uiharness.picture import Picture  # noqa: E402
from x_root import root_properties  # noqa: E402

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tests", "support"))
import launcher_layout as layout  # noqa: E402  the launcher folder's names, as the C++ code has them
WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
WINE_TAHOMA = "/usr/share/wine/fonts/tahoma.ttf"
# A font for the scripts none of the prefix's fonts has (Chinese, Japanese kana): the one the Linux
# tests read Japanese in, a collection of two faces.
CJK_FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
HOST_CA_FOLDER = "/usr/local/share/ca-certificates"
# Two runs at once must not rebuild the host store over each other's certificate.
HOST_CA_LOCK = "/tmp/orvale-wine-host-ca.lock"

# Unit tests of the portable code built for Windows, with the cases that test Linux file-system
# behaviour (symbolic links) left out.
UNIT_FILTERS = {
    "win_game_files_test": "-CheckGameFolder.FollowsALinkToTheFolder:"
                           "ResolveGameFolder.AbsoluteValueIsMadeCanonicalThroughLinks",
    # Started by another case as the holder of a lock, never on its own.
    "win_platform_test": "-FileLockHolder.*:SelfReplacement.*",
}


SECURE_CONNECTION_FAILED = ("Could not make a secure connection to the update server. Check the computer's date and "
                            "time, and that no proxy or security program is in the way.")

# Every suite takes seconds; minutes mean it hangs.
UNIT_TIMEOUT = 150


class Failed(Exception):
    pass


class Skipped(Exception):
    pass


def write_game_data(folder):
    """A console-game folder beside the launcher that passes the game-files check."""
    os.makedirs(os.path.join(folder, "game_data"))
    with open(os.path.join(folder, "game_data", "default.xex"), "wb") as xex:
        xex.write(b"XEX2" + bytes(60))
    open(os.path.join(folder, "game_data", "data0.big"), "wb").close()


def stamped(launcher, version):
    """The launcher executable with its version stamp saying `version`: a stand-in for a newer build,
    which tools/make-release would otherwise refuse to publish under that version."""
    stamp = re.search(rb"orvale-launcher-version=([^\x00]*)\x00", launcher)
    expect(stamp is not None, "Launcher.exe carries no version stamp")
    old = stamp.group(1)
    new = version.encode()
    expect(len(new) == len(old), f"a stand-in version must be as long as {old!r}")
    return launcher[:stamp.start(1)] + new + launcher[stamp.end(1):]


def built_version(build):
    """The launcher version the build in BUILD was configured with (CMake's ORVALE_LAUNCHER_VERSION)."""
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("ORVALE_LAUNCHER_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise Failed(f"{build} names no launcher version")


def read_if_there(path):
    """The file's text, or "" while it is missing: while a Windows program under Wine replaced a
    file, a reader outside Wine has found no file there for a moment."""
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def expect(condition, message):
    if not condition:
        raise Failed(message)


def fresh_folder(path):
    """An empty folder at `path`, whatever a failed first try of a check left there."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def copy_afresh(source, target):
    """`target` as a copy of `source` and nothing else, whatever was there before."""
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(source, target)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Run:
    def __init__(self, args):
        self.args = args
        self.version = built_version(args.win_build)
        self.temp = tempfile.mkdtemp(prefix="orvale-wine-")
        self.passed = 0
        self.failed = 0
        self.skipped = 0
        self.wine_crashes = 0
        self.second_tries = []
        self.env = dict(os.environ)
        self.env.update({"WINEPREFIX": os.path.join(self.temp, "prefix"), "WINEDEBUG": "-all",
                         "WINEDLLOVERRIDES": "mscoree,mshtml=;winedbg.exe=d", "no_proxy": "127.0.0.1,localhost",
                         "NO_PROXY": "127.0.0.1,localhost"})
        # winedbg.exe=d: no debugger for a crashed program, which Wine would start to wait for ever
        # (and every later `wineserver -w` with it); the crash still shows in Wine's "Unhandled" line.
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            self.env.pop(name, None)
        # Wine also offers the host's fontconfig fonts to Windows programs; without them the prefix
        # holds only the fonts copied into it, as a Windows without extra fonts would, whatever this
        # machine has installed.
        fontconfig = os.path.join(self.temp, "fonts.conf")
        with open(fontconfig, "w") as conf:
            conf.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
                       f'<fontconfig><cachedir>{os.path.join(self.temp, "fontconfig-cache")}</cachedir></fontconfig>\n')
        self.env["FONTCONFIG_FILE"] = fontconfig
        self.xvfb = None
        self.server = None
        self.ports = {}
        self.ca_installed = False

    # --- bookkeeping -------------------------------------------------------------------------
    def check(self, name, function):
        """A failed check runs once more (its folders are made afresh); one that passes then is
        counted as passed and named in the summary with its first failure, so that a rare fault
        stays in sight without failing the run."""
        first_failure = None
        for attempt in (1, 2):
            started = time.monotonic()
            try:
                note = function()
                self.passed += 1
                note = f", {note}" if note else ""
                if first_failure:
                    self.second_tries.append(name)
                    note += f", passed on a second try; the first failed: {first_failure}"
                print(f"wine: ok    {name} ({time.monotonic() - started:.1f} s{note})", flush=True)
                return
            except Skipped as reason:
                self.skipped += 1
                print(f"wine: skip  {name}: {reason}", flush=True)
                return
            except Exception as error:  # one failed check never stops the others
                detail = str(error) if isinstance(error, Failed) else traceback.format_exc()
                if attempt == 1:
                    first_failure = detail
                    print(f"wine: again {name}: the first try failed: {detail}", flush=True)
                    continue
                self.failed += 1
                print(f"wine: FAIL  {name}: {detail}", flush=True)

    # --- the shared pieces -------------------------------------------------------------------
    def start_display(self):
        read_end, write_end = os.pipe()
        # Large enough for the window at a scale of 2 with its frame.
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "2560x1600x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        expect(number, "Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

    def make_prefix(self):
        subprocess.run([WINE, "wineboot", "-i"], env=self.env, check=True, timeout=180,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=self.env, check=True, timeout=180)
        # Real font files in the prefix: without them Wine answers every face with one substitute.
        fonts = os.path.join(self.env["WINEPREFIX"], "drive_c", "windows", "Fonts")
        os.makedirs(fonts, exist_ok=True)
        for folder in ("/usr/share/fonts/truetype/liberation", "/usr/share/wine/fonts"):
            if os.path.isdir(folder):
                for name in os.listdir(folder):
                    if name.lower().endswith(".ttf"):
                        shutil.copy(os.path.join(folder, name), fonts)

    def linux_env(self, extra=None):
        """The environment of a Linux launcher on the same display, with the host's own fonts."""
        env = dict(self.env)
        env.pop("FONTCONFIG_FILE", None)
        env["SDL_VIDEO_DRIVER"] = "x11"
        env.update(extra or {})
        return env

    def set_log_pixels(self, dpi):
        """The DPI Windows programs are told (Wine has one for every monitor)."""
        subprocess.run([WINE, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                        "/d", str(dpi), "/f"], env=self.env, check=True, timeout=120, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def restart_wine(self):
        """Ends the prefix's processes: Wine's desktop process reads the monitors (their DPI, their
        usable area) when it starts, and the next program starts a new one."""
        subprocess.run([WINESERVER, "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=120)

    @contextlib.contextmanager
    def display(self, dpi=96, work_area=None):
        """Windows programs see monitors of `dpi` with the usable area `work_area` (x, y, right,
        bottom) while the block runs, and Linux programs the content scale of that DPI."""
        self.set_log_pixels(dpi)
        try:
            with root_properties(self.env["DISPLAY"], resources=f"Xft.dpi:\t{dpi}\n", work_area=work_area):
                self.restart_wine()
                yield
        finally:
            self.set_log_pixels(96)
            self.restart_wine()

    def start_server(self):
        root = os.path.join(self.temp, "site")
        work = os.path.join(self.temp, "server")
        os.makedirs(root)
        os.makedirs(work)
        self.server = subprocess.Popen([sys.executable, os.path.join(TOP, "tests", "support", "test_server.py"),
                                        "--root", root, "--work", work, "--until-stdin-closes"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.server.stdout.readline()
        expect(line, "the test server did not start")
        self.ports = json.loads(line)
        self.site = root

    def http(self, path):
        return f"http://127.0.0.1:{self.ports['http_port']}{path}"

    def https(self, path):
        return f"https://localhost:{self.ports['https_port']}{path}"

    def publish(self, name, launcher_version=None, game_version=None, launcher_extra=b"", sign=False):
        """A release under site/NAME/ made by tools/make-release; returns its manifest URL."""
        out = os.path.join(self.site, name)
        shutil.rmtree(out, ignore_errors=True)  # make-release would keep a first try's release
        staging = fresh_folder(os.path.join(self.temp, "release-" + name))
        command = [sys.executable, os.path.join(TOP, "tools", "make-release"), "--out", out,
                   "--devtool", os.path.join(os.path.abspath(self.args.linux_build), "orvale-devtool"),
                   "--base-url", self.http(f"/{name}/")]
        if launcher_version:
            folder = os.path.join(staging, "launcher")
            os.makedirs(folder)
            with open(self.launcher_exe, "rb") as source, open(os.path.join(folder, "Launcher.exe"), "wb") as copy:
                copy.write(stamped(source.read(), launcher_version) + launcher_extra)
            command += ["--launcher", folder, "--launcher-version", launcher_version]
        if game_version:
            folder = os.path.join(staging, "game")
            os.makedirs(os.path.join(folder, "data"))
            with open(os.path.join(folder, "orvale.exe"), "wb") as game:
                game.write(b"MZ stand-in game " + game_version.encode())
            with open(os.path.join(folder, "data", "patch.bin"), "wb") as data:
                data.write(os.urandom(200000))
            command += ["--game", folder, "--game-version", game_version]
        changelog = os.path.join(staging, "changelog.txt")
        with open(changelog, "w") as text:
            text.write("# 1.2.0 (2026-12-01)\n- Faster start\n- Fixed the settings tab\n\n# 1.1.0\n- First build\n")
        command += ["--changelog", changelog]
        if sign:
            command += ["--sign", os.path.join(TOP, "tests", "update", "keys", "test-update.key")]
        subprocess.run(command, check=True, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.http(f"/{name}/latest.json")

    def launcher_folder(self, name, executable=None):
        folder = fresh_folder(os.path.join(self.temp, name))
        shutil.copy(executable or self.launcher_exe, folder)
        return folder

    def wine(self, folder, *arguments, timeout=120, extra_env=None):
        env = dict(self.env)
        env.update(extra_env or {})
        command = [WINE, os.path.join(folder, "Launcher.exe"), *arguments]
        result = subprocess.run(command, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=timeout)
        if result.returncode == -signal.SIGSEGV:
            # A Windows program's crash ends with its exception code; a Unix SIGSEGV is Wine's own
            # loader failing (seen on heavily loaded machines). The launcher must cope with a crash
            # anyway, so running it again judges the same folder; the count is printed at the end.
            self.wine_crashes += 1
            result = subprocess.run(command, cwd=folder, env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, timeout=timeout)
        return result

    def stop(self):
        if self.ca_installed:
            self.remove_host_ca()
        subprocess.run([WINESERVER, "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.server:
            self.server.stdin.close()
            try:
                self.server.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.server.terminate()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=20)
        if self.args.keep:
            print(f"wine: kept {self.temp}")
        else:
            shutil.rmtree(self.temp, ignore_errors=True)

    def host_ca(self):
        return os.path.join(HOST_CA_FOLDER, f"orvale-wine-test-{os.path.basename(self.temp)}.crt")

    def install_host_ca(self):
        self.ca_lock = open(HOST_CA_LOCK, "w")
        fcntl.flock(self.ca_lock, fcntl.LOCK_EX)
        shutil.copy(self.ports["ca_file"], self.host_ca())
        self.ca_installed = True
        subprocess.run(["update-ca-certificates"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)

    def remove_host_ca(self):
        if os.path.exists(self.host_ca()):
            os.remove(self.host_ca())
        subprocess.run(["update-ca-certificates"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120)
        self.ca_installed = False
        self.ca_lock.close()

    # --- the checks --------------------------------------------------------------------------
    def unit_tests(self, program):
        def run():
            name = os.path.splitext(os.path.basename(program))[0]
            expect(os.path.exists(program), "not built (see unit-tests-build.log in the build folder)")
            arguments = [WINE, program, "--gtest_brief=1"]
            if name in UNIT_FILTERS:
                arguments.append("--gtest_filter=" + UNIT_FILTERS[name])
            env = dict(self.env)
            env.update({"ORVALE_SOURCE_DIR": TOP, "ORVALE_BUILD_DIR": self.args.win_build,
                        "ORVALE_CORPORA": os.path.join(TOP, "..", "shared", "corpora"),
                        "ORVALE_WINE_HTTP_BASE": self.http("/"),
                        "ORVALE_WINE_ODD_BASE": f"http://127.0.0.1:{self.ports['stall_port']}/"})
            if os.path.exists(WINE_TAHOMA):
                env["ORVALE_WINE_EXPECTED_FONT"] = windows_path(WINE_TAHOMA)
            if os.path.exists(CJK_FONT):
                env["ORVALE_WINE_CJK_FONT"] = windows_path(CJK_FONT)

            def suite():
                return subprocess.run(arguments, cwd=self.temp, env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, timeout=UNIT_TIMEOUT)

            def printed_before(hang):
                return (hang.stdout or b"").decode(errors="replace")[-3000:]

            retried = ""
            try:
                result = suite()
            except subprocess.TimeoutExpired as hang:
                first_output = printed_before(hang)
                # A suite that hangs under Wine is ended with every process of the prefix (a hung
                # device service would hold later checks' `wineserver -w` too) and run once more;
                # the note says so, so a hang that comes back often is seen rather than hidden.
                subprocess.run([WINESERVER, "-k"], env=self.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                retried = f", hung once for {UNIT_TIMEOUT} s and passed when run again"
                try:
                    result = suite()
                except subprocess.TimeoutExpired as again:
                    expect(False, f"hung twice for {UNIT_TIMEOUT} s; what it printed the first time:\n"
                           f"{first_output}\nand the second:\n{printed_before(again)}")
            output = result.stdout.decode(errors="replace")
            expect(result.returncode == 0, f"exit {result.returncode}\n{output[-4000:]}")
            # A crash on the way out does not change the exit code Wine reports, and may leave the
            # process waiting for a debugger: Wine's own line is what shows it.
            expect("wine: Unhandled" not in output, f"crashed after its tests\n{output[-4000:]}")
            passed = [line for line in output.splitlines() if line.startswith("[  PASSED  ]")]
            skipped = [line for line in output.splitlines() if line.startswith("[  SKIPPED ]")]
            expect(passed, f"no test ran\n{output[-4000:]}")
            note = passed[-1][len("[  PASSED  ] "):].rstrip(".\r")
            if skipped:
                # A suite's own skip (a case that cannot apply here) is reported, not failed; the
                # platform suite's cases all apply under this runner.
                expect(name != "win_platform_test", f"skipped: {skipped}")
                note += ", " + skipped[-1][len("[  SKIPPED ] "):].rstrip(".\r") + " skipped"
            return note + retried
        return run

    def smoke_test(self):
        folder = self.launcher_folder("smoke")
        result = self.wine(folder, "--smoke-test")
        expect(result.returncode == 0, f"exit {result.returncode}")
        lines = result.stdout.decode(errors="replace").splitlines()
        want = f"Orvale Recomp launcher {self.version} OK (controllers=0, game_files=0)"
        expect(lines == [want] or lines == [want + "\r"], f"printed {lines!r}")
        expect(os.path.isdir(os.path.join(folder, layout.UPDATES_FOLDER)), "no updates folder")

    def smoke_test_with_game_files(self):
        folder = self.launcher_folder("smoke-game")
        write_game_data(folder)
        result = self.wine(folder, "--smoke-test")
        output = result.stdout.decode(errors="replace")
        expect(result.returncode == 0 and f"launcher {self.version} OK (controllers=0, game_files=1)" in output,
               f"exit {result.returncode}, printed {output!r}")

    def help_version_and_unknown_options(self):
        folder = self.launcher_folder("command-line")
        version = self.wine(folder, "--version", "--check", "--update-url=" + self.manifest_url)
        usage = self.wine(folder, "--help")
        printed = version.stdout.decode(errors="replace").replace("\r", "").splitlines()
        expect(version.returncode == 0 and printed == [f"Orvale Recomp launcher {self.version}", "updates not signed"],
               f"--version: exit {version.returncode}, printed {printed!r}")
        text = usage.stdout.decode(errors="replace")
        expect(usage.returncode == 0 and text.startswith("Usage: Launcher.exe [OPTION]...") and "Exit codes: 0" in text,
               f"--help: exit {usage.returncode}, printed {text!r}")
        expect(not os.path.exists(os.path.join(folder, layout.UPDATES_FOLDER)), "--help or --version made the updates folder")
        smoke = self.wine(folder, "--smoke-test", "--fullscreen", "--fullscreen")
        with open(os.path.join(folder, layout.LOG_FILE), "rb") as log:
            logged = log.read().count(b"ignored unknown option --fullscreen\r\n")
        expect(smoke.returncode == 0 and logged == 1, f"smoke test exit {smoke.returncode}, {logged} log lines")

    def headless_check(self, url, name):
        folder = self.launcher_folder(name)
        result = self.wine(folder, "--check", "--update-url=" + url)
        output = result.stdout.decode(errors="replace")
        expect(result.returncode == 0, f"exit {result.returncode}\n{output}")
        expect(f"installed: launcher {self.version}, game -" in output, output)
        expect("changelog entries: 2" in output, output)
        with open(os.path.join(folder, layout.LOG_FILE), "rb") as log:
            text = log.read()
        expect(b"changelog entries: 2\r\n" in text, "the log file lacks the line (or its CR LF)")

    def check_over_http(self):
        self.headless_check(self.manifest_url, "check-http")

    def check_over_https(self):
        if os.geteuid() != 0:
            raise Skipped("needs root to put the test CA into the host store")
        self.install_host_ca()
        try:
            url = self.manifest_url.replace(self.http("/"), self.https("/"))
            self.headless_check(url, "check-https")
        finally:
            self.remove_host_ca()

    def repeated_checks_are_answered_not_modified(self):
        """WinHTTP sends the kept manifest's and signature's validators and takes a 304 back: checks of
        an unchanged signed release after the first get 304 for both (nginx as configured by default,
        under /conditional/), over HTTP and, as root, HTTPS; each still verifies the kept copy."""
        self.publish("revalidated", game_version="1.2.0", sign=True)
        keyed = os.path.join(self.args.win_build, "tests", "windows", "unit", "keyed", "Launcher.exe")
        schemes = [("http", self.http)]
        if os.geteuid() == 0:
            schemes.append(("https", self.https))
            self.install_host_ca()
        try:
            for scheme, address in schemes:
                folder = self.launcher_folder("revalidated-" + scheme, keyed)
                uri = "/conditional/revalidated/latest.json"
                for n in range(5):
                    result = self.wine(folder, "--check", "--update-url=" + address(uri))
                    output = result.stdout.decode(errors="replace")
                    expect(result.returncode == 0 and "manifest signature verified" in output,
                           f"{scheme} check {n}: exit {result.returncode}\n{output}")
                    expect(n == 0 or "manifest unchanged on the server, the kept copy verified" in output,
                           f"{scheme} check {n} did not revalidate\n{output}")
                expect(os.path.exists(os.path.join(folder, layout.KEPT_DOCUMENTS)), "no kept documents")
        finally:
            if len(schemes) > 1:
                self.remove_host_ca()
        deadline = time.time() + 5
        while True:
            with open(os.path.join(self.temp, "server", "validators.log")) as log:
                answers = [line.split("|") for line in log.read().splitlines()
                           if line.startswith("/conditional/revalidated/")]
            if len(answers) >= 10 * len(schemes) or time.time() > deadline:
                break
            time.sleep(0.05)
        for suffix in ("", ".minisig"):
            statuses = [a[1] for a in answers if a[0] == "/conditional/revalidated/latest.json" + suffix]
            expect(statuses == ["200", "304", "304", "304", "304"] * len(schemes),
                   f"latest.json{suffix}: {statuses}")

    def check_failures(self):
        """Each failure's sentence for the player, and in the log the request's detail: for the
        client's own errors the number and its words (the system's where it has them; Wine's
        winhttp.dll has none, so these are the launcher's own)."""
        folder = self.launcher_folder("check-failures")
        nul = os.path.join(self.site, "check-nul")
        os.makedirs(nul, exist_ok=True)
        with open(os.path.join(nul, "latest.json"), "wb") as manifest:
            manifest.write(b'{}\0{"game": 1}')
        unreachable = "check failed: Could not reach the update server. Check your internet connection."
        cases = [
            # The parser would stop at the NUL: the bytes after it must not go unread.
            (self.http("/check-nul/latest.json"), "check failed: The update server sent something unexpected.",
             "bad manifest: a NUL byte at offset 2", None),
            # The test CA is not in the host's store (check_over_https puts it there only for itself).
            # Wine reports a refused certificate as a secure-channel error (12157), as Windows does a
            # failed handshake: not the network's sentence, and never tried again.
            (self.https("/check/latest.json"), "check failed: " + SECURE_CONNECTION_FAILED,
             "(Win32 error 12157)", 12157),
            (f"https://127.0.0.1:{self.ports['http_port']}/check/latest.json", "check failed: " + SECURE_CONNECTION_FAILED,
             "(Win32 error 12157)", 12157),
            # ERROR_WINHTTP_CANNOT_CONNECT
            (f"http://127.0.0.1:{self.ports['refused_port']}/latest.json", unreachable,
             "request failed for http://127.0.0.1:", 12029),
            # ERROR_WINHTTP_INVALID_SERVER_RESPONSE
            (f"http://127.0.0.1:{self.ports['stall_port']}/garbage", unreachable, "request failed for http://", 12152),
            (self.http("/status/404"), "check failed: The update server answered with an error (404).",
             "HTTP 404 for ", None),
            ("ftp://127.0.0.1/latest.json", "check failed: Bad update address.", "bad url: ftp://", None),
        ]
        for url, message, detail, code in cases:
            result = self.wine(folder, "--check", "--update-url=" + url)
            output = result.stdout.decode(errors="replace")
            expect(result.returncode == 2, f"{url}: exit {result.returncode}\n{output}")
            expect(message in output and detail in output, f"{url}: {output}")
            if code:
                expect(f"(Win32 error {code})" in output, f"{url}: {output}")
                words = re.search(rf"  Win32 error {code}: ([A-Za-z][^\r\n]{{10,}})", output)
                expect(words is not None, f"{url}: no words for error {code}:\n{output}")

    def update_failures(self):
        """What the Windows launcher refuses of a release: a launcher archive of another system, an
        archive whose names clash on Windows, and a download over a failed TLS handshake, which is
        not tried again."""
        folder = self.launcher_folder("update-failures")
        # A release of a Linux launcher alone: "launchers" has no Windows entry, so the Windows
        # launcher reads "launcher", which names the Linux build.
        staging = fresh_folder(os.path.join(self.temp, "release-linux-launcher"))
        with open(os.path.join(staging, "Launcher"), "wb") as linux:
            linux.write(b"a Linux build orvale-launcher-version=9.9.9\0")
        out = os.path.join(self.site, "linux-launcher")
        shutil.rmtree(out, ignore_errors=True)
        subprocess.run([sys.executable, os.path.join(TOP, "tools", "make-release"), "--out", out,
                        "--devtool", os.path.join(os.path.abspath(self.args.linux_build), "orvale-devtool"),
                        "--base-url", self.http("/linux-launcher/"), "--launcher", staging, "--launcher-version", "9.9.9"],
                       check=True, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(self.launcher_exe, "rb") as f:
            own = f.read()
        result = self.wine(folder, "--update", "--update-url=" + self.http("/linux-launcher/latest.json"))
        output = result.stdout.decode(errors="replace")
        expect(result.returncode == 3, f"linux launcher: exit {result.returncode}\n{output}")
        expect("refusing launcher update: its archive has no Launcher.exe at its top" in output and
               "launcher update failed: The launcher update on the server has no launcher for this system. "
               "Tell the maintainers." in output, output)
        with open(os.path.join(folder, "Launcher.exe"), "rb") as f:
            expect(f.read() == own, "Launcher.exe was replaced")
        expect(not os.path.exists(os.path.join(folder, "Launcher")), "the Linux launcher was installed")

        # Data/pak.bin and data are one name on Windows, a folder and a file.
        url = self.publish_game_builds("clash", [("1.0.0", {"orvale.exe": b"MZ game", "Data/pak.bin": b"x",
                                                             "data": b"y"})])[0]
        result = self.wine(folder, "--update", "--update-url=" + url)
        output = result.stdout.decode(errors="replace")
        expect(result.returncode == 5 and "game update failed: The downloaded archive contains an unsafe file name."
               in output, f"clash: exit {result.returncode}\n{output}")

        os.makedirs(os.path.join(self.site, "no-tls"), exist_ok=True)
        with open(os.path.join(self.site, "no-tls", "latest.json"), "w") as manifest:
            manifest.write(json.dumps({"game": {"version": "1.0.0", "sha256": "a" * 64,
                                                "url": f"https://127.0.0.1:{self.ports['http_port']}/game.zip"}}))
        result = self.wine(folder, "--update", "--update-url=" + self.http("/no-tls/latest.json"),
                           extra_env={"ORVALE_TEST_RETRY_PAUSE_MS": "20"})
        output = result.stdout.decode(errors="replace")
        expect(result.returncode == 5 and "game update failed: " + SECURE_CONNECTION_FAILED in output and
               "retrying download" not in output, f"no TLS: exit {result.returncode}\n{output}")

    def only_this_folders_game_stops_an_update(self):
        """A program named orvale.exe in another folder does not stop a game update; this folder's does."""
        holder = os.path.join(self.args.win_build, "tests", "windows", "unit", "win_platform_test.exe")
        locks = fresh_folder(os.path.join(self.temp, "game-locks"))
        games = []

        def start_game(game_folder):
            # A Windows program that runs until killed: the lock holder of the platform tests.
            lock = os.path.join(locks, str(len(games)))
            os.makedirs(os.path.join(lock, layout.UPDATES_FOLDER))
            exe = os.path.join(game_folder, "orvale.exe")
            shutil.copy(holder, exe)
            env = dict(self.env)
            env["ORVALE_LOCK_FOLDER"] = windows_path(lock)
            games.append(subprocess.Popen([WINE, exe, "--gtest_filter=FileLockHolder.*"], cwd=game_folder, env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            deadline = time.monotonic() + 60
            while not os.path.exists(os.path.join(lock, "held")) and time.monotonic() < deadline:
                time.sleep(0.2)
            expect(os.path.exists(os.path.join(lock, "held")), "the stand-in game did not start")

        try:
            folder = self.launcher_folder("game-elsewhere")
            start_game(fresh_folder(os.path.join(self.temp, "another-game-folder")))
            url = self.publish("game-elsewhere", game_version="1.2.0")
            result = self.wine(folder, "--update", "--update-url=" + url)
            output = result.stdout.decode(errors="replace")
            expect(result.returncode == 0 and "installed game 1.2.0" in output,
                   f"game elsewhere: exit {result.returncode}\n{output}")
            start_game(folder)
            url = self.publish("game-here", game_version="1.3.0")
            result = self.wine(folder, "--update", "--update-url=" + url)
            output = result.stdout.decode(errors="replace")
            expect(result.returncode == 5 and "game update failed: Close the game before updating it." in output,
                   f"game here: exit {result.returncode}\n{output}")
        finally:
            for game in games:
                game.kill()
                game.wait(timeout=30)

    def signed_manifest(self):
        """A launcher built with a key checks latest.json.minisig: signed passes, tampered fails; it
        shows only the changelog the manifest names by its digest, records the manifest's serial and
        refuses an older or an expired manifest."""
        url = self.publish("signed", game_version="1.2.0", sign=True)
        site = os.path.join(self.site, "signed")
        folder = self.launcher_folder("signed", os.path.join(self.args.win_build, "tests", "windows", "unit",
                                                             "keyed", "Launcher.exe"))
        version = self.wine(folder, "--version").stdout.decode(errors="replace").replace("\r", "")
        expect(version == f"Orvale Recomp launcher {self.version}\nupdate key DB41B8B78B233FB2\n", repr(version))
        result = self.wine(folder, "--check", "--update-url=" + url)
        output = result.stdout.decode(errors="replace")
        expect(result.returncode == 0 and "manifest: launcher -, game 1.2.0" in output and
               "changelog entries: 2" in output, f"signed: exit {result.returncode}\n{output}")
        with open(os.path.join(site, "latest.json")) as manifest:
            published = json.load(manifest)
        with open(os.path.join(folder, layout.MANIFEST_SERIAL)) as recorded:
            expect(recorded.read() == f"{published['serial']}\n", "the serial is not recorded")

        def resigned(change):
            manifest = dict(published)
            change(manifest)
            with open(os.path.join(site, "latest.json"), "w") as out:
                json.dump(manifest, out)
            subprocess.run(["minisign", "-S", "-s", os.path.join(TOP, "tests", "update", "keys", "test-update.key"),
                            "-m", os.path.join(site, "latest.json")], check=True, stdout=subprocess.DEVNULL)

        with open(os.path.join(site, "changelog.json"), "w") as changelog:
            changelog.write('{"entries": [{"title": "Files damaged", "notes": ["run this as root"]}]}')
        result = self.wine(folder, "--check", "--update-url=" + url)
        output = result.stdout.decode(errors="replace")
        expect(result.returncode == 0 and "changelog could not be verified: sha256 " in output and
               "changelog entries: 0" in output, f"changed changelog: exit {result.returncode}\n{output}")
        for name, change, line in [
                ("older serial", lambda m: m.update(serial=m["serial"] - 1), "check failed: manifest serial "),
                ("expired", lambda m: m.update(serial=m["serial"] + 1, expires="2001-01-01T00:00:00Z"),
                 "check failed: The update information on the server has expired. Try again later.")]:
            resigned(change)
            result = self.wine(folder, "--check", "--update-url=" + url)
            output = result.stdout.decode(errors="replace")
            expect(result.returncode == 2 and line in output, f"{name}: exit {result.returncode}\n{output}")
        resigned(lambda m: None)
        with open(os.path.join(site, "latest.json"), "r+b") as manifest:
            text = manifest.read()
            manifest.seek(0)
            manifest.write(text.replace(b'"1.2.0"', b'"1.3.0"', 1))
        cases = [("tampered", "check failed: manifest signature does not match")]
        for name, line in cases + [("unsigned", "check failed: manifest signature missing")]:
            if name == "unsigned":
                os.remove(os.path.join(site, "latest.json.minisig"))
            result = self.wine(folder, "--check", "--update-url=" + url)
            output = result.stdout.decode(errors="replace")
            expect(result.returncode == 2 and line in output and
                   "check failed: The update could not be verified, so nothing was downloaded. Try again later, and tell the maintainers if it keeps happening." in output,
                   f"{name}: exit {result.returncode}\n{output}")
        # The keyless launcher ignores signatures: the same unsigned manifest passes its check.
        result = self.wine(self.launcher_folder("signed-keyless"), "--check", "--update-url=" + url)
        expect(result.returncode == 0, f"keyless: exit {result.returncode}\n{result.stdout.decode(errors='replace')}")

    def update_with_hand_over(self):
        extra = b"\0newer launcher build\0"
        url = self.publish("update", launcher_version="1.0.2", game_version="1.2.0", launcher_extra=extra)
        folder = self.launcher_folder("update")
        with open(self.launcher_exe, "rb") as source:
            new_launcher = stamped(source.read(), "1.0.2") + extra
        result = self.wine(folder, "--update", "--update-url=" + url, timeout=180)
        output = result.stdout.decode(errors="replace")
        expect(result.returncode == 0, f"exit {result.returncode}\n{output}")
        expect("launcher updated, handing over to the new one" in output, output)
        log_path = os.path.join(folder, layout.LOG_FILE)
        deadline = time.monotonic() + 120
        log = ""
        while time.monotonic() < deadline:
            with open(log_path, "rb") as f:
                log = f.read().decode(errors="replace")
            if "up to date" in log or "game update failed" in log:
                break
            time.sleep(0.5)
        # The new copy ran with "--update --updated": it skips the launcher and installs the game.
        expect("launcher update skipped: this copy was just installed" in log, log)
        expect("installed game 1.2.0" in log and "up to date" in log, log)
        with open(os.path.join(folder, "Launcher.exe"), "rb") as installed:
            expect(installed.read() == new_launcher, "Launcher.exe is not the published build")
        with open(os.path.join(folder, "orvale.exe"), "rb") as game:
            expect(game.read() == b"MZ stand-in game 1.2.0", "orvale.exe is not the published game")
        with open(os.path.join(folder, layout.GAME_VERSION_FILE), "rb") as version:
            expect(version.read() in (b"1.2.0\n", b"1.2.0\r\n"), os.path.basename(layout.GAME_VERSION_FILE))
        expect(not os.path.exists(os.path.join(folder, layout.staging_folder("game"))), "staging folder left")

    def new_launcher_that_ends_at_once_is_undone(self):
        """A launcher release whose Launcher.exe ends at once (a program that is no launcher): the old
        copy puts its own executable back and ends with 4, and the folder still starts."""
        url = self.publish("ends-at-once", launcher_version="1.0.2")
        site = os.path.join(self.site, "ends-at-once")
        with open(os.path.join(site, "latest.json")) as f:
            manifest = json.load(f)
        entries = [manifest["launcher"]] + list(manifest.get("launchers", {}).values())
        archive = os.path.join(site, manifest["launcher"]["url"].rsplit("/", 1)[1])
        echo = os.path.join(self.args.win_build, "tests", "windows", "unit", "win_command_line_echo.exe")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.write(echo, "Launcher.exe")
        with open(archive, "rb") as f:
            data = f.read()
        for entry in entries:
            entry.update(sha256=hashlib.sha256(data).hexdigest(), bytes=len(data))
        with open(os.path.join(site, "latest.json"), "w") as f:
            json.dump(manifest, f)
        folder = self.launcher_folder("ends-at-once")
        result = self.wine(folder, "--update", "--update-url=" + url, timeout=180)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=120)
        output = result.stdout.decode(errors="replace")
        expect(result.returncode == 4, f"exit {result.returncode}\n{output}")
        expect("the new launcher ended before it had started (exit 1): putting the previous one back" in output, output)
        expect("relaunch failed: The new launcher did not work here, so the previous one was put back. "
               "Try again later." in output, output)
        with open(self.launcher_exe, "rb") as source, open(os.path.join(folder, "Launcher.exe"), "rb") as now:
            expect(now.read() == source.read(), "Launcher.exe is not the previous launcher")
        again = self.wine(folder, "--smoke-test")
        expect(again.returncode == 0, f"the next start ended with {again.returncode}{self.why_it_failed(folder, again)}")

    def launcher_window(self, launcher):
        """The X window of the launcher's shown window (sooner a failure when the launcher ends
        first) and its geometry."""
        # xdotool gives up with BadWindow when one of Wine's short-lived windows goes while it looks
        # at it: search again until the launcher's window is there.
        window = None
        search_deadline = time.monotonic() + 60
        while window is None and time.monotonic() < search_deadline and launcher.poll() is None:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Orvale Recomp$"],
                                   env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   timeout=20, text=True)
            window = (found.stdout.split() or [None])[0]
            if window is None:
                time.sleep(0.2)
        if window is None and launcher.poll() is not None:
            printed = launcher.stdout.read().decode(errors="replace") if launcher.stdout else ""
            expect(False, f"the launcher's window never showed (it ended with {launcher.returncode}):\n"
                   f"{printed[-3000:]}")
        expect(window is not None, "the launcher's window never showed")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env,
                                  stdout=subprocess.PIPE, timeout=20, text=True).stdout
        values = dict(line.split("=") for line in geometry.split())
        return window, {key: int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT")}

    def client_point(self, launcher, x, y, scale=1):
        """Screen coordinates of a point of the layout's 820 x 540 (drawn at `scale`) in the launcher
        window's client area, once the window shows."""
        _, geometry = self.launcher_window(launcher)
        # From the client area's bottom-right corner: the X window may include the frame Wine draws.
        return (geometry["X"] + geometry["WIDTH"] - round(820 * scale) + round(x * scale),
                geometry["Y"] + geometry["HEIGHT"] - round(540 * scale) + round(y * scale))

    def volume_holds_typed_values_in_range(self):
        """Ctrl+click turns the volume slider into a text field: a typed 250 is stored as 1.00; reached
        with Tab, Left moves it down by 5 %."""
        folder = self.launcher_folder("volume")
        write_game_data(folder)
        settings = os.path.join(folder, layout.SETTINGS_FILE)
        with open(settings, "w") as f:
            f.write("[apu]\ngain = 0.50\n")
        launcher = subprocess.Popen([WINE, os.path.join(folder, "Launcher.exe"), "--update-url=" + self.manifest_url],
                                    cwd=folder, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            tab = self.client_point(launcher, 243, 111)
            slider = self.client_point(launcher, 80, 248)
            time.sleep(1)
            xdotool = lambda *arguments: subprocess.run(["xdotool", *arguments], env=self.env, timeout=20)
            # The GUI must see the pointer arrive before the button goes down, as after a real move.
            xdotool("mousemove", str(tab[0]), str(tab[1]))
            time.sleep(0.5)
            xdotool("click", "1")
            time.sleep(1)
            xdotool("mousemove", str(slider[0]), str(slider[1]))
            time.sleep(0.5)
            xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
            time.sleep(1)
            xdotool("key", "ctrl+a")
            xdotool("type", "250")
            xdotool("key", "Return")
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and "gain = 1.00" not in read_if_there(settings):
                time.sleep(0.2)
            text = read_if_there(settings)
            expect("gain = 1.00" in text, f"the typed value was not held to the range:\n{text}")
            # Reached with Tab, the slider moves by 5 % with the arrows.
            xdotool("mousemove", str(tab[0]), str(tab[1] - 60))
            for _ in range(8):
                xdotool("key", "Tab")
                time.sleep(0.3)
                xdotool("key", "Left")
                time.sleep(0.7)
                if "gain = 1.00" not in read_if_there(settings):
                    break
            text = read_if_there(settings)
            expect("gain = 0.95" in text, f"Tab and Left did not store 0.95:\n{text}")
        finally:
            if launcher.poll() is None:
                launcher.kill()
            launcher.wait(timeout=30)
    def publish_game_builds(self, name, builds):
        """A release of each (version, {relative path: bytes}) under site/NAME-VERSION/; returns their
        manifest URLs."""
        urls = []
        for version, files in builds:
            folder = fresh_folder(os.path.join(self.temp, f"{name}-{version}-build"))
            for relative, data in files.items():
                path = os.path.join(folder, *relative.split("/"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
            out = os.path.join(self.site, f"{name}-{version}")
            shutil.rmtree(out, ignore_errors=True)
            subprocess.run([sys.executable, os.path.join(TOP, "tools", "make-release"), "--out", out, "--base-url",
                            self.http(f"/{name}-{version}/"), "--game", folder, "--game-version", version],
                           check=True, timeout=60, stdout=subprocess.DEVNULL)
            urls.append(self.http(f"/{name}-{version}/latest.json"))
        return urls

    def verify_and_repair(self):
        """The installed list kept by a WinHTTP install, hashed by --verify (names compared as Windows
        compares them), and a damaged and a missing file put back by --repair."""
        files = {"orvale.exe": b"MZ stand-in game", "data/Pak0.bin": os.urandom(200000), "data/readme.txt": b"text"}
        url, = self.publish_game_builds("verify", [("1.0.0", files)])
        folder = self.launcher_folder("verify")
        expect(self.wine(folder, "--update", "--update-url=" + url).returncode == 0, "install")
        expect(os.path.exists(os.path.join(folder, layout.INSTALLED_FILES)), "no installed list kept")
        intact = self.wine(folder, "--verify")
        expect(intact.returncode == 0 and b"verified 3 files: all intact" in intact.stdout,
               f"verify of an intact game: exit {intact.returncode}\n{intact.stdout.decode(errors='replace')}")
        with open(os.path.join(folder, "data", "Pak0.bin"), "r+b") as f:
            f.seek(1000)
            f.write(b"damage")
        os.remove(os.path.join(folder, "data", "readme.txt"))
        damaged = self.wine(folder, "--verify")
        out = damaged.stdout.decode(errors="replace")
        expect(damaged.returncode == 6 and "damaged: data/Pak0.bin" in out and "missing: data/readme.txt" in out,
               f"verify of a damaged game: exit {damaged.returncode}\n{out}")
        repaired = self.wine(folder, "--repair", "--update-url=" + url)
        out = repaired.stdout.decode(errors="replace")
        expect(repaired.returncode == 0 and "verified 3 files: all intact" in out, f"repair: exit {repaired.returncode}\n{out}")
        with open(os.path.join(folder, "data", "Pak0.bin"), "rb") as f:
            expect(f.read() == files["data/Pak0.bin"], "the damaged file was not put back")

    def install_killed_at_every_change(self):
        """A game update killed (TerminateProcess, the test build's hook) before every second one of
        its file changes (each Wine start takes seconds; the Linux suite tries every change): the
        next start leaves exactly the old or exactly the new build."""
        def build(generation):
            files = {"orvale.exe": b"MZ stand-in game %d" % generation, "data/pak0.bin": os.urandom(100000)}
            if generation == 2:
                files["data/new/extra.bin"] = os.urandom(50000)
            return files
        old_url, new_url = self.publish_game_builds("killed", [("1.0.0", build(1)), ("1.1.0", build(2))])
        folder = self.launcher_folder("killed")
        expect(self.wine(folder, "--update", "--update-url=" + old_url).returncode == 0, "first install")
        os.remove(os.path.join(folder, layout.LOG_FILE))
        pristine = os.path.join(self.temp, "killed-pristine")
        copy_afresh(folder, pristine)

        def tree():
            found = {}
            for top, folders, files in os.walk(folder):
                rel_top = os.path.relpath(top, folder)
                if rel_top == layout.UPDATES_FOLDER or rel_top.startswith(layout.UPDATES_FOLDER + os.sep):
                    continue
                for f in files:
                    with open(os.path.join(top, f), "rb") as data:
                        found[os.path.normpath(os.path.join(rel_top, f))] = hashlib.sha256(data.read()).hexdigest()
            return found

        def version():
            with open(os.path.join(folder, layout.GAME_VERSION_FILE), "rb") as f:
                return f.read().strip()

        old_tree = tree()
        expect(self.wine(folder, "--update", "--update-url=" + new_url).returncode == 0, "uninterrupted update")
        new_tree = tree()
        old_intact = new_intact = points = 0
        for n in range(1, 200, 2):
            copy_afresh(pristine, folder)
            result = self.wine(folder, "--update", "--update-url=" + new_url, extra_env={"ORVALE_TEST_KILL_AT": str(n)})
            if result.returncode != 137:
                expect(result.returncode == 0 and tree() == new_tree, f"run without a kill: exit {result.returncode}")
                break
            points += 1
            again = self.wine(folder, "--smoke-test")
            expect(again.returncode == 0,
                   f"kill point {n}: the next start ended with {again.returncode}{self.why_it_failed(folder, again)}")
            now = tree()
            if now == old_tree and version() == b"1.0.0":
                old_intact += 1
            elif now == new_tree and version() == b"1.1.0":
                new_intact += 1
            else:
                raise Failed(f"kill point {n}: neither build (version {version()!r})")
            expect(not os.path.exists(os.path.join(folder, layout.INSTALL_JOURNAL)), f"kill point {n}: journal left")
        expect(old_intact > 3 and new_intact > 0, f"{old_intact} old, {new_intact} new")
        return f"kill points {points}, old intact {old_intact}, new intact {new_intact}, lost 0"

    @staticmethod
    def why_it_failed(folder, result):
        """A failed start's output and the end of its folder's log, for the failure's message."""
        text = result.stdout.decode(errors="replace").strip()
        try:
            with open(os.path.join(folder, layout.LOG_FILE), "rb") as log:
                tail = log.read().decode(errors="replace").strip().splitlines()[-12:]
        except OSError as error:
            tail = [f"(no log: {error.strerror})"]
        return f"\n  its output: {text or '(none)'}\n  the end of its log:\n    " + "\n    ".join(tail)

    def self_update_killed_at_every_change(self):
        """A self-update killed before each of its file changes. Windows cannot replace the running
        image, only move it aside: exactly one point (between that move and the next) may leave the
        folder without Launcher.exe; after every other one the next start finds the old or the new."""
        extra = b"\0newer launcher build\0"
        url = self.publish("self-killed", launcher_version="1.0.2", launcher_extra=extra)
        folder = self.launcher_folder("self-killed")
        pristine = os.path.join(self.temp, "self-killed-pristine")
        copy_afresh(folder, pristine)
        with open(self.launcher_exe, "rb") as source:
            old_launcher = source.read()
        new_launcher = stamped(old_launcher, "1.0.2") + extra
        exe = os.path.join(folder, "Launcher.exe")
        points = without_launcher = old_intact = new_intact = 0
        for n in range(1, 100):
            copy_afresh(pristine, folder)
            result = self.wine(folder, "--update", "--update-url=" + url, extra_env={"ORVALE_TEST_KILL_AT": str(n)})
            # Killed after the hand-over, the old copy leaves the new one running (nothing waits for
            # a Windows program's children): let it end before the folder is looked at or replaced.
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=120)
            if result.returncode != 137:
                expect(result.returncode == 0, f"run without a kill: exit {result.returncode}")
                break
            points += 1
            if not os.path.exists(exe):
                without_launcher += 1
                continue
            again = self.wine(folder, "--smoke-test")
            expect(again.returncode == 0,
                   f"kill point {n}: the next start ended with {again.returncode}{self.why_it_failed(folder, again)}")
            with open(exe, "rb") as f:
                data = f.read()
            if data == old_launcher:
                old_intact += 1
            elif data == new_launcher:
                new_intact += 1
            else:
                raise Failed(f"kill point {n}: Launcher.exe is neither build ({len(data)} bytes, old {len(old_launcher)}, "
                             f"new {len(new_launcher)})\n{again.stdout.decode(errors='replace')}")
        expect(without_launcher <= 1 and old_intact > 0 and new_intact > 0,
               f"{without_launcher} without a launcher, {old_intact} old, {new_intact} new")
        return (f"kill points {points}, old intact {old_intact}, new intact {new_intact}, "
                f"without Launcher.exe {without_launcher}")

    def second_launcher_is_refused(self):
        """While one launcher's update run holds the folder, another's is refused with its sentence."""
        folder = self.launcher_folder("two")
        url = self.publish_game_builds("two", [("1.0.0", {"orvale.exe": b"MZ game"})])[0]
        with open(os.path.join(folder, "..", "two-manifest.json"), "w") as manifest:
            manifest.write(json.dumps({"game": {"version": "1.0.0",
                                                "url": f"http://127.0.0.1:{self.ports['stall_port']}/stall-body/1000",
                                                "sha256": "a" * 64}}))
        os.makedirs(os.path.join(self.site, "two-stall"), exist_ok=True)
        shutil.copy(os.path.join(folder, "..", "two-manifest.json"), os.path.join(self.site, "two-stall", "latest.json"))
        env = dict(self.env)
        first = subprocess.Popen([WINE, os.path.join(folder, "Launcher.exe"), "--update",
                                  "--update-url=" + self.http("/two-stall/latest.json")], cwd=folder, env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            log_path = os.path.join(folder, layout.LOG_FILE)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if os.path.exists(log_path) and b"installing game 1.0.0" in open(log_path, "rb").read():
                    break
                time.sleep(0.2)
            result = self.wine(folder, "--update", "--update-url=" + url)
            output = result.stdout.decode(errors="replace")
            expect(result.returncode == 5, f"exit {result.returncode}\n{output}")
            expect("game update failed: Another launcher is updating the game. Try again when it has finished."
                   in output, output)
        finally:
            first.kill()
            first.wait(timeout=30)
        # The first one's Wine process may outlive its wine64 starter for a moment.
        deadline = time.monotonic() + 30
        while True:
            result = self.wine(folder, "--update", "--update-url=" + url)
            if result.returncode == 0 or time.monotonic() > deadline:
                break
            time.sleep(1)
        expect(result.returncode == 0, "the folder stayed locked after the holder was killed")

    def update_resumes_a_partial_download(self):
        """A partial archive left by an earlier run: only the rest is asked for, then installed."""
        url = self.publish("resume", game_version="1.2.0")
        folder = self.launcher_folder("resume")
        archive = os.path.join(self.site, "resume", "game-1.2.0.zip")
        with open(archive, "rb") as f:
            whole = f.read()
        kept = len(whole) * 6 // 10
        os.makedirs(os.path.join(folder, layout.UPDATES_FOLDER))
        with open(os.path.join(folder, layout.archive("game", "1.2.0")), "wb") as partial:
            partial.write(whole[:kept])
        result = self.wine(folder, "--update", "--update-url=" + url, timeout=180)
        output = result.stdout.decode(errors="replace")
        expect(result.returncode == 0, f"exit {result.returncode}\n{output}")
        expect(f"resuming download at {kept} bytes" in output, output)
        expect("installed game 1.2.0" in output, output)
        with open(os.path.join(self.temp, "server", "ranges.log")) as log:
            ranges = log.read()
        line = f"/resume/game-1.2.0.zip|206|{len(whole) - kept}|bytes={kept}-|"
        expect(line in ranges, f"no {line!r} in\n{ranges}")
        expect(not os.path.exists(os.path.join(folder, layout.archive("game", "1.2.0"))), "archive left")

    def update_from_a_mirror(self):
        """An entry whose url answers nothing: the archive comes from the mirror listed after it."""
        url = self.publish("mirror", game_version="1.2.0")
        manifest_path = os.path.join(self.site, "mirror", "latest.json")
        with open(manifest_path) as f:
            manifest = json.load(f)
        mirror = manifest["game"]["url"]
        manifest["game"]["url"] = f"http://127.0.0.1:{self.ports['refused_port']}/mirror/game-1.2.0.zip"
        manifest["game"]["mirrors"] = [mirror]
        with open(manifest_path, "w") as f:
            json.dump(manifest, f)
        folder = self.launcher_folder("mirror")
        result = self.wine(folder, "--update", "--update-url=" + url, timeout=180)
        output = result.stdout.decode(errors="replace")
        expect(result.returncode == 0, f"exit {result.returncode}\n{output}")
        expect("(Win32 error 12029)" in output, output)
        expect(f"trying the next mirror: {mirror}" in output, output)
        expect("installed game 1.2.0" in output, output)

    def delta_update_fetches_only_what_changed(self):
        """A game update through WinHTTP ranges: only the changed and new files come, each as a 206,
        and the file the new build dropped goes."""
        def build(generation):
            files = {"orvale.exe": b"MZ stand-in game"}
            for i in range(30):
                seed = 5000 + i if generation == 2 and i < 2 else i
                files[f"data/d{i % 3}/f{i}.bin"] = random.Random(seed).randbytes(20000)
            files["data/dropped.bin" if generation == 1 else "data/added.bin"] = b"x" * 3000
            return files
        old_url, new_url = self.publish_game_builds("delta", [("1.0.0", build(1)), ("1.1.0", build(2))])
        folder = self.launcher_folder("delta")
        expect(self.wine(folder, "--update", "--update-url=" + old_url).returncode == 0, "first install")
        result = self.wine(folder, "--update", "--update-url=" + new_url, timeout=180)
        output = result.stdout.decode(errors="replace")
        expect(result.returncode == 0, f"exit {result.returncode}\n{output}")
        expect("delta update: 3 of 32 files" in output, output)
        expect("installed game 1.1.0 (3 files changed)" in output, output)
        for relative, data in build(2).items():
            with open(os.path.join(folder, *relative.split("/")), "rb") as f:
                expect(f.read() == data, f"{relative} differs")
        expect(not os.path.exists(os.path.join(folder, "data", "dropped.bin")), "the dropped file stayed")
        time.sleep(0.3)  # nginx logs an answer once it has gone
        with open(os.path.join(self.temp, "server", "ranges.log")) as log:
            answers = [line.split("|")[1] for line in log if line.startswith("/delta-1.1.0/game-1.1.0.zip|")]
        expect(answers and all(status == "206" for status in answers), f"archive answers: {answers}")

    def play(self, name, scale=1, game_root=None):
        """The shown window with game files, a real click on Play at the layout's `scale`, and the
        game's command line and working folder as the stand-in game recorded them. The game
        folder is game_data beside the launcher unless orvale.toml names `game_root`."""
        folder = self.launcher_folder(name)
        write_game_data(folder)
        if game_root:
            with open(os.path.join(folder, layout.SETTINGS_FILE), "w") as settings:
                settings.write(f"[title]\ngame_root = '{game_root}'\n")
        os.makedirs(os.path.join(folder, layout.UPDATES_FOLDER))
        with open(os.path.join(folder, layout.GAME_VERSION_FILE), "w") as version:
            version.write("1.2.0\n")
        echo = os.path.join(self.args.win_build, "tests", "windows", "unit", "win_command_line_echo.exe")
        shutil.copy(echo, os.path.join(folder, "orvale.exe"))
        record = os.path.join(folder, "record.txt")
        env = dict(self.env)
        env["ORVALE_ECHO_RECORD"] = windows_path(record)
        launcher = subprocess.Popen([WINE, os.path.join(folder, "Launcher.exe"), "--update-url=" + self.manifest_url],
                                    cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            _, geometry = self.launcher_window(launcher)
            x, y = self.client_point(launcher, 158, 326, scale)  # the big action button's middle
            # Until the first check has settled the button may not be Play yet: press again until the
            # launcher ends.
            deadline = time.monotonic() + 40
            while launcher.poll() is None and time.monotonic() < deadline:
                subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=self.env, timeout=20)
                try:
                    launcher.wait(timeout=1.5)
                except subprocess.TimeoutExpired:
                    pass
            try:
                launcher.wait(timeout=30)
            except subprocess.TimeoutExpired:
                expect(False, f"40 s of clicks at {x}, {y} (the window at {geometry}) started no game")
        finally:
            if launcher.poll() is None:
                launcher.kill()
                launcher.wait(timeout=30)
        output = launcher.stdout.read().decode(errors="replace")
        expect(launcher.returncode == 0, f"exit {launcher.returncode}\n{output}")
        deadline = time.monotonic() + 30
        while not os.path.exists(record) and time.monotonic() < deadline:
            time.sleep(0.2)
        expect(os.path.exists(record), f"the game never started; the launcher printed:\n{output[-3000:]}")
        with open(record, "rb") as f:
            lines = f.read().decode("utf-16-le").split("\n")
        expect(lines[1].rstrip("\\").lower() == windows_path(folder).lower(), f"working folder {lines[1]!r}")
        return folder, lines[0], geometry

    def play_starts_the_game(self):
        """The shown window, a real click on Play, and the game's exact command line."""
        folder, command_line, _ = self.play("play")
        want = (f'"{windows_path(folder)}\\orvale.exe" --app.config_file="{windows_path(folder)}\\{layout.SETTINGS_FILE}" '
                f'--title.game_root="{windows_path(folder)}\\game_data"')
        expect(command_line == want, f"command line {command_line!r}, want {want!r}")

    def play_at_a_drive_root_on_a_smaller_usable_area(self):
        """At 200 % on a monitor whose usable area (beside a panel) cannot hold the window at 2, the
        window is drawn at 1.75 and stays inside that area, a click on Play at 1.75 times the
        layout's place starts the game, and a game folder at a drive root reaches the game whole
        (G:\\ and not G:" with the rest of the line)."""
        drive = os.path.join(self.env["WINEPREFIX"], "dosdevices", "g:")
        games = fresh_folder(os.path.join(self.temp, "drive-g"))
        write_game_data(games)
        if os.path.lexists(drive):
            os.remove(drive)
        os.symlink(os.path.join(games, "game_data"), drive)
        usable = (0, 0, 1500, 1100)  # 1640 x 1080 and a frame do not fit; 1435 x 945 do
        try:
            with self.display(192, usable):
                folder, command_line, geometry = self.play("play-drive-root", scale=1.75, game_root="G:\\")
        finally:
            os.remove(drive)
        expect(geometry["X"] >= usable[0] and geometry["Y"] >= usable[1] and
               geometry["X"] + geometry["WIDTH"] <= usable[2] and geometry["Y"] + geometry["HEIGHT"] <= usable[3],
               f"the window {geometry} is not inside the usable area {usable}")
        expect(geometry["WIDTH"] >= 1435 and geometry["HEIGHT"] >= 945, f"the window {geometry} is not at 1.75")
        # Centred in that area with its frame: the client area (what the X window here is) as far
        # from the left as from the right, and below the middle by about half the title bar.
        left, right = geometry["X"] - usable[0], usable[2] - geometry["X"] - geometry["WIDTH"]
        top, bottom = geometry["Y"] - usable[1], usable[3] - geometry["Y"] - geometry["HEIGHT"]
        expect(abs(left - right) <= 16 and 0 <= top - bottom <= 64,
               f"the window {geometry} is not centred in the usable area {usable}")
        want = (f'"{windows_path(folder)}\\orvale.exe" --app.config_file="{windows_path(folder)}\\{layout.SETTINGS_FILE}" '
                '--title.game_root="G:\\\\"')
        expect(command_line == want, f"command line {command_line!r}, want {want!r}")

    def one_window_per_folder(self):
        """A second start in a folder whose window is open ends at once with exit 0, and asks that
        window to come to the front; one window stays."""
        folder = self.launcher_folder("one-window")
        write_game_data(folder)
        first = subprocess.Popen([WINE, os.path.join(folder, "Launcher.exe"), "--update-url=" + self.manifest_url],
                                 cwd=folder, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            self.client_point(first, 10, 10)  # its window shows
            second = self.wine(folder, "--update-url=" + self.manifest_url, timeout=60)
            log = read_if_there(os.path.join(folder, layout.LOG_FILE))
            expect(second.returncode == 0, f"the second start ended with {second.returncode}:\n{log[-2000:]}")
            expect("the launcher is already open in this folder: its window was brought to the front" in log,
                   f"the second start did not say so:\n{log[-2000:]}")
            windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Orvale Recomp$"],
                                     env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20,
                                     text=True).stdout.split()
            expect(len(windows) == 1, f"{len(windows)} windows are open")
            expect(first.poll() is None, "the first window went")
        finally:
            if first.poll() is None:
                first.kill()
            first.wait(timeout=30)

    def offline_play_tab(self):
        """With the server out of reach the Play tab says so, with Retry, read back by OCR."""
        sys.path.insert(0, os.path.join(TOP, "tests", "ui"))
        from uiharness.picture import Picture  # noqa: E402 (the window tests' OCR)
        folder = self.launcher_folder("offline")
        write_game_data(folder)
        shot = os.path.join(folder, "offline.bmp")
        result = self.wine(folder, "--screenshot=" + windows_path(shot), "--tab=0",
                           "--update-url=" + self.http("/nothing-here/latest.json"))
        expect(result.returncode == 0, f"exit {result.returncode}")
        picture = Picture.from_bmp(shot)
        for phrase in ("Install", "The update server answered with an error (404).", "Retry"):
            expect(picture.find_line(phrase) is not None, f"{phrase!r} not on screen; OCR read:\n{picture.text()}")

    def screenshots(self, dpi=96):
        """Each tab, Windows at `dpi` (LogPixels) and Linux at the same content scale (Xft.dpi): the
        same size, and the same layout block by block."""
        linux_launcher = os.path.join(self.args.linux_build, "Launcher")
        expect(os.path.exists(linux_launcher), f"no Linux launcher at {linux_launcher}")
        windows_folder = self.launcher_folder(f"shots-windows-{dpi}")
        linux_folder = self.launcher_folder(f"shots-linux-{dpi}", linux_launcher)
        scale = dpi / 96
        size = (round(820 * scale), round(540 * scale))
        with self.display(dpi) if dpi != 96 else contextlib.nullcontext():
            agreements = [self.compare_tab(tab, windows_folder, linux_folder, size, round(10 * scale))
                          for tab in (0, 1, 2)]
        return f"{size[0]} x {size[1]}, blocks agreeing (all/drawn): " + ", ".join(agreements)

    def compare_tab(self, tab, windows_folder, linux_folder, size, block):
        windows_bmp = os.path.join(windows_folder, f"tab{tab}.bmp")
        linux_bmp = os.path.join(linux_folder, f"tab{tab}.bmp")
        options = ["--update-url=" + self.screenshot_url, f"--tab={tab}"]
        fixed_clock = {"ORVALE_FIXED_FRAME_TIME": "1"}
        result = self.wine(windows_folder, "--screenshot=" + windows_path(windows_bmp), *options, extra_env=fixed_clock)
        expect(result.returncode == 0, f"tab {tab}: Windows exit {result.returncode}")
        linux = subprocess.run([os.path.join(linux_folder, "Launcher"), "--screenshot=" + linux_bmp, *options],
                               cwd=linux_folder, env=self.linux_env(fixed_clock), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=120)
        expect(linux.returncode == 0, f"tab {tab}: Linux exit {linux.returncode}")
        windows_picture, linux_picture = read_bmp(windows_bmp), read_bmp(linux_bmp)
        expect(windows_picture[:2] == linux_picture[:2] == size,
               f"tab {tab}: sizes {windows_picture[:2]} and {linux_picture[:2]}, want {size}")
        overall, structure = layout_agreement(windows_picture, linux_picture, block)
        # Measured here: 99.5-99.9 % and 88-99 % for the same tab at scales of 1, 1.5 and 2 (button
        # widths follow the text).
        expect(overall >= 0.98 and structure >= 0.80,
               f"tab {tab}: {overall:.1%} of all blocks and {structure:.1%} of the drawn ones agree")
        return f"{overall:.1%}/{structure:.1%}"

    def resources(self):
        """Launcher.exe carries its icon (16 to 256 px), its version information from the build's
        version and its manifest, as another reader of its resource section (windres) sees too."""
        with open(self.launcher_exe, "rb") as f:
            image = f.read()
        found = pe_resources.resources(image)
        groups = [data for (kind, _, _), data in found.items() if kind == pe_resources.RT_GROUP_ICON]
        expect(len(groups) == 1, f"{len(groups)} icon groups")
        icons = {name: data for (kind, name, _), data in found.items() if kind == pe_resources.RT_ICON}
        sizes = []
        for width, height, bits, icon_id in pe_resources.icon_group(groups[0]):
            picture = icons.get(icon_id, b"")
            expect(picture[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", picture[16:24]) == (width, height),
                   f"icon {icon_id} is no {width} x {height} PNG")
            expect(width == height and bits == 32, f"icon {icon_id}: {width} x {height}, {bits} bits")
            sizes.append(width)
        expect({16, 20, 24, 32, 40, 48, 64, 256} <= set(sizes), f"icon sizes {sizes}")

        versions = [data for (kind, _, _), data in found.items() if kind == pe_resources.RT_VERSION]
        expect(len(versions) == 1, f"{len(versions)} version resources")
        numbers, strings = pe_resources.version_info(versions[0])
        parts = tuple(int(n) for n in re.match(r"v?(\d+(?:\.\d+)*)", self.version).group(1).split("."))
        parts = (parts + (0, 0, 0, 0))[:4]
        expect(numbers == {"file": parts, "product": parts}, f"version numbers {numbers}, want {parts}")
        want = {"ProductName": "Orvale Recomp", "FileDescription": "Orvale Recomp launcher",
                "FileVersion": self.version, "ProductVersion": self.version, "OriginalFilename": "Launcher.exe"}
        expect(all(strings.get(key) == value for key, value in want.items()), f"version strings {strings}")

        manifest = found.get((pe_resources.RT_MANIFEST, 1, 1033)) or next(
            (data for (kind, name, _), data in found.items() if kind == pe_resources.RT_MANIFEST and name == 1), None)
        expect(manifest is not None, "no manifest (RT_MANIFEST 1)")
        root = ElementTree.fromstring(manifest)
        texts = {element.tag.split("}")[1]: (element.text or "").strip() for element in root.iter()
                 if element.tag.startswith("{http://schemas.microsoft.com/SMI/")}
        expect(texts.get("dpiAwareness", "").split(",")[0].strip() == "PerMonitorV2", f"dpiAwareness {texts}")
        expect(texts.get("dpiAware") == "true/pm" and texts.get("longPathAware") == "true", f"settings {texts}")
        identities = [element.attrib for element in root.iter("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")]
        expect({"name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0"}.items() <=
               next((i for i in identities if i.get("name") == "Microsoft.Windows.Common-Controls"), {}).items(),
               f"assemblies {identities}")
        systems = {element.attrib.get("Id") for element in
                   root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
        expect(systems == {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"},
               f"supported systems {systems}")
        levels = [element.attrib.get("level") for element in
                  root.iter("{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")]
        expect(levels == ["asInvoker"], f"execution levels {levels}")

        windres = shutil.which("x86_64-w64-mingw32-windres")
        if windres:
            listing = subprocess.run([windres, "-i", self.launcher_exe, "-O", "rc"], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=60, text=True, errors="replace").stdout
            expect(f'VALUE "ProductVersion", "{self.version}"' in listing and "RT_GROUP_ICON" in listing and
                   "RT_MANIFEST" in listing, f"windres reads:\n{listing[:2000]}")
        return f"icons {', '.join(map(str, sorted(sizes)))} px, version {self.version}"

    def window_shows_the_icon(self):
        """The shown window carries the launcher's icon (Wine hands it to X as _NET_WM_ICON): the
        pictures of 16 and 32 px, each the icon's rounded dark panel with the play mark in its
        middle, not the system's generic program icon."""
        folder = self.launcher_folder("icon")
        launcher = subprocess.Popen([WINE, os.path.join(folder, "Launcher.exe"), "--update-url=" + self.manifest_url],
                                    cwd=folder, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window, _ = self.launcher_window(launcher)
            pictures = {}
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and not {16, 32} <= set(pictures):
                # As plain numbers: xprop draws this property as pictures of characters otherwise.
                shown = subprocess.run(["xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+\n",
                                        "_NET_WM_ICON"], env=self.env, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, timeout=20, text=True).stdout
                numbers = [int(n) for n in re.findall(r"\d+", shown.split("=", 1)[-1])] if "=" in shown else []
                pictures = {}
                while len(numbers) >= 2 and len(numbers) >= 2 + numbers[0] * numbers[1]:
                    width, height = numbers[:2]
                    pictures[width] = (height, numbers[2:2 + width * height])
                    numbers = numbers[2 + width * height:]
                time.sleep(0.2)
        finally:
            launcher.kill()
            launcher.wait(timeout=30)
        for size in (16, 32):
            expect(size in pictures and pictures[size][0] == size, f"no {size} px icon on the window: {sorted(pictures)}")
            pixels = pictures[size][1]

            def argb(x, y):
                value = pixels[y * size + x]
                return value >> 24, (value >> 16) & 255, (value >> 8) & 255, value & 255

            corner, middle = argb(0, 0), argb(size // 2 - 1 + size // 16, size // 2)
            ring = argb(size * 50 // 256 + size // 32, size // 2)
            expect(corner[0] < 64, f"{size} px: the corner is not clear {corner}")
            expect(middle[0] > 200 and min(middle[1:]) > 150, f"{size} px: no light play mark in the middle {middle}")
            expect(ring[0] > 200 and ring[2] > ring[1] + 40 and ring[2] > ring[3] + 20,
                   f"{size} px: no green ring {ring}")

    def scripts_are_drawn(self):
        """Game folders named in scripts the body font lacks show in the window, not as "?": the
        Japanese name with a font that only the test puts into the prefix, the Russian one with the
        body font itself."""
        fonts = os.path.join(self.env["WINEPREFIX"], "drive_c", "windows", "Fonts")
        installed = os.path.join(fonts, os.path.basename(CJK_FONT))
        expect(os.path.exists(CJK_FONT), f"no {CJK_FONT} (package fonts-wqy-microhei)")
        shutil.copy(CJK_FONT, installed)
        read = []
        try:
            for name, languages in [("ゲームデータ", "jpn"), ("Игровые данные", "rus")]:
                folder = self.launcher_folder(f"scripts-{languages}")
                games = os.path.join(folder, name)
                write_game_data(games)
                with open(os.path.join(folder, layout.SETTINGS_FILE), "w", encoding="utf-8") as settings:
                    settings.write(f"[title]\ngame_root = '{windows_path(os.path.join(games, 'game_data'))}'\n")
                picture_path = os.path.join(folder, "play.bmp")
                result = self.wine(folder, "--screenshot=" + windows_path(picture_path), "--tab=0",
                                   "--update-url=" + self.screenshot_url, extra_env={"ORVALE_FIXED_FRAME_TIME": "1"})
                expect(result.returncode == 0, f"{name}: exit {result.returncode}")
                picture = Picture.from_bmp(picture_path)
                line = picture.find_line_in_order(name, languages)
                expect(line is not None, f"{name!r} not on screen; OCR read:\n{picture.text(languages)}")
                read.append(line.text)
        finally:
            os.remove(installed)
        return "read: " + " | ".join(read)


def read_bmp(path):
    """(width, height, pixels as bytes BGRA top-down) of the launcher's 32-bit top-down BMP."""
    with open(path, "rb") as f:
        data = f.read()
    expect(data[:2] == b"BM", f"{path}: not a BMP")
    size, offset, header, width, height, planes, bits = struct.unpack_from("<I4xIIiiHH", data, 2)
    expect((size, offset, header, planes, bits) == (len(data), 54, 40, 1, 32) and height < 0,
           f"{path}: unexpected header")
    height = -height
    pixels = data[54:54 + width * height * 4]
    expect(len(pixels) == width * height * 4, f"{path}: short pixel data")
    expect(all(pixels[i] == 255 for i in range(3, len(pixels), 4 * 97)), f"{path}: alpha is not 255")
    return width, height, pixels


def dominant_colours(picture, block):
    width, height, pixels = picture
    result = []
    for top in range(0, height - block + 1, block):
        for left in range(0, width - block + 1, block):
            counts = {}
            for y in range(top, top + block):
                row = (y * width + left) * 4
                for x in range(block):
                    colour = pixels[row + 4 * x:row + 4 * x + 3]
                    counts[colour] = counts.get(colour, 0) + 1
            result.append(max(counts.items(), key=lambda item: item[1])[0])
    return result


def similar(first, second, tolerance=6):
    return all(abs(p - q) <= tolerance for p, q in zip(first, second))


def layout_agreement(first, second, block=10):
    """How well two pictures of the same screen agree while their text (other fonts) may differ:
    the share of all blocks whose most common colour is the same in both, and the same share
    among the blocks that are not plain background in both (panels, buttons, bars). Pictures of
    two different tabs reach at most about 93 % and 35 %."""
    a, b = dominant_colours(first, block), dominant_colours(second, block)
    background = max(set(b), key=b.count)
    overall = sum(1 for x, y in zip(a, b) if similar(x, y)) / len(a)
    drawn = [(x, y) for x, y in zip(a, b) if not (similar(x, background) and similar(y, background))]
    structure = sum(1 for x, y in drawn if similar(x, y)) / len(drawn) if drawn else 1.0
    return overall, structure


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--win-build", required=True)
    parser.add_argument("--linux-build", required=True)
    parser.add_argument("--only", help="run only the checks whose names contain this text")
    parser.add_argument("--keep", action="store_true", help="leave the temp folder (prefix, pictures, logs)")
    args = parser.parse_args()
    args.win_build = os.path.abspath(args.win_build)
    run = Run(args)
    run.launcher_exe = os.path.join(args.win_build, "Launcher.exe")
    try:
        run.start_display()
        run.make_prefix()
        run.start_server()
        run.manifest_url = run.publish("check", game_version="1.2.0")
        run.screenshot_url = run.manifest_url
        unit_folder = os.path.join(args.win_build, "tests", "windows", "unit")
        with open(os.path.join(unit_folder, "unit-tests.txt")) as listing:
            names = listing.read().split()
        checks = [(f"unit {name[:-4]}", run.unit_tests(os.path.join(unit_folder, name))) for name in names]
        checks += [
            ("smoke test", run.smoke_test),
            ("smoke test with game files", run.smoke_test_with_game_files),
            ("help, version and unknown options", run.help_version_and_unknown_options),
            ("check over http", run.check_over_http),
            ("check over https", run.check_over_https),
            ("repeated checks are answered not modified", run.repeated_checks_are_answered_not_modified),
            ("check failures", run.check_failures),
            ("update failures", run.update_failures),
            ("only this folder's game stops an update", run.only_this_folders_game_stops_an_update),
            ("signed manifest", run.signed_manifest),
            ("update with hand-over", run.update_with_hand_over),
            ("new launcher that ends at once is undone", run.new_launcher_that_ends_at_once_is_undone),
            ("update resumes a partial download", run.update_resumes_a_partial_download),
            ("update from a mirror", run.update_from_a_mirror),
            ("delta update fetches only what changed", run.delta_update_fetches_only_what_changed),
            ("verify and repair", run.verify_and_repair),
            ("install killed at every change", run.install_killed_at_every_change),
            ("self-update killed at every change", run.self_update_killed_at_every_change),
            ("second launcher is refused", run.second_launcher_is_refused),
            ("play starts the game", run.play_starts_the_game),
            ("play at a drive root on a smaller usable area", run.play_at_a_drive_root_on_a_smaller_usable_area),
            ("volume holds typed values in range", run.volume_holds_typed_values_in_range),
            ("resources of Launcher.exe", run.resources),
            ("window shows the icon", run.window_shows_the_icon),
            ("folder names in other scripts are drawn", run.scripts_are_drawn),
            ("one window per folder", run.one_window_per_folder),
            ("offline play tab", run.offline_play_tab),
            ("screenshots of each tab", run.screenshots),
            ("screenshots of each tab at 150 %", lambda: run.screenshots(144)),
            ("screenshots of each tab at 200 %", lambda: run.screenshots(192)),
        ]
        for name, function in checks:
            if not args.only or args.only in name:
                run.check(name, function)
    except Exception:
        run.failed += 1
        print("wine: FAIL  set-up: " + traceback.format_exc(), flush=True)
    finally:
        run.stop()
    skipped = f", {run.skipped} skipped" if run.skipped else ""
    if run.wine_crashes:
        skipped += f" (Wine itself crashed {run.wine_crashes} times; those runs were repeated)"
    if run.second_tries:
        skipped += f" ({len(run.second_tries)} on a second try: {', '.join(run.second_tries)})"
    print(f"wine: {run.passed} passed, {run.failed} failed{skipped}", flush=True)
    return 1 if run.failed else 0


if __name__ == "__main__":
    sys.exit(main())
