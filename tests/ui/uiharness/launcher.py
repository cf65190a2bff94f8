"""A launcher folder outside the build tree, and runs of the launcher in it."""
import functools
import os
import shutil
import subprocess
import sys
import tempfile
import time

from .picture import Picture

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from launcher_layout import GAME_VERSION_FILE, LAST_CHECK_FILE, LOG_FILE, SETTINGS_FILE, UPDATES_FOLDER  # noqa: E402
from launcher_layout import UPDATE_CHANNEL_FILE  # noqa: E402,F401
from launcher_layout import archive as layout_archive  # noqa: E402

BUILD_DIR = os.environ.get("ORVALE_BUILD_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "..", "build")


@functools.cache
def launcher_version():
    """The version this build gives the launcher: CTest passes it on, and a run by hand asks the
    launcher, whose first line is "Orvale Recomp launcher X.Y.Z"."""
    version = os.environ.get("ORVALE_LAUNCHER_VERSION")
    if version:
        return version
    printed = subprocess.run([os.path.join(BUILD_DIR, "Launcher"), "--version"], capture_output=True, text=True,
                             check=True, timeout=30).stdout
    return printed.splitlines()[0].split()[-1]


def toml_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def make_game_files(folder):
    """The console game's files as the folder check wants them."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "default.xex"), "wb") as f:
        f.write(b"XEX2" + bytes(28))
    with open(os.path.join(folder, "data0.big"), "wb") as f:
        f.write(b"\0" * 64)


def where_it_waits(pid):
    """Every thread of a launcher that does not end: its state and kernel wait from /proc, and its
    stack when gdb is there. A hang then shows where it is, not only that it happened."""
    lines = []
    try:
        for task in sorted(os.listdir("/proc/%d/task" % pid), key=int):
            base = "/proc/%d/task/%s/" % (pid, task)
            fields = []
            for name in ("comm", "wchan", "syscall"):
                try:
                    with open(base + name, errors="replace") as f:
                        fields.append(f.read().strip())
                except OSError:
                    fields.append("?")
            lines.append("thread %s %s wchan=%s syscall=%s" % (task, *fields))
    except OSError as error:
        lines.append(str(error))
    if shutil.which("gdb"):
        try:
            lines.append(subprocess.run(["gdb", "-batch", "-nx", "-p", str(pid), "-ex", "thread apply all bt"],
                                        capture_output=True, text=True, errors="replace", timeout=120).stdout)
        except subprocess.TimeoutExpired:
            lines.append("gdb did not finish")
    return "\n".join(lines)


# Every launcher folder of a test is made under a name that starts with this.
FOLDER_PREFIX = "orvale-ui-"


class LauncherFolder:
    def __init__(self, with_game_files=True, installed_version=None, game_exe=False, settings=None,
                 game_folder="console game", launcher="Launcher"):
        """`launcher` is the executable's path in the build folder: the test launcher built with the
        tests' update key is tests/update/keyed/Launcher."""
        self.root = tempfile.mkdtemp(prefix=FOLDER_PREFIX)
        self.path = os.path.join(self.root, "launcher")
        os.makedirs(os.path.join(self.path, UPDATES_FOLDER))
        shutil.copy2(os.path.join(BUILD_DIR, launcher), os.path.join(self.path, "Launcher"))
        self.game_root = os.path.join(self.root, game_folder)
        if with_game_files:
            make_game_files(self.game_root)
        if settings is None:
            settings = "[title]\ngame_root = %s\n" % toml_string(self.game_root) if with_game_files else ""
        self.write(SETTINGS_FILE, settings.encode())
        if installed_version:
            self.write(GAME_VERSION_FILE, (installed_version + "\n").encode())
        if game_exe:
            self.write("orvale", b"#!/bin/sh\nexit 0\n", mode=0o755)

    def write(self, relative, data, mode=0o644):
        path = os.path.join(self.path, relative)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    def read(self, relative):
        with open(os.path.join(self.path, relative), "rb") as f:
            return f.read()

    def exists(self, relative):
        return os.path.exists(os.path.join(self.path, relative))

    def command(self, *arguments):
        return [os.path.join(self.path, "Launcher"), *arguments]

    def start(self, x, *arguments, env=None):
        """Starts the launcher; what it prints goes to a file, so a full pipe never holds it up."""
        environment = x.env(env)
        # Sanitizer builds: the GL driver and D-Bus keep allocations until exit, outside our code.
        # Appended, so the options CI sets for the rest stay in force (a later option wins).
        environment["ASAN_OPTIONS"] = ":".join(filter(None, [environment.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        # A failed download is tried again after 20, 80 and 300 ms instead of 1, 4 and 15 s.
        environment.setdefault("ORVALE_TEST_RETRY_PAUSE_MS", "20")
        with open(self.output_path, "ab") as output:
            return subprocess.Popen(self.command(*arguments), cwd=self.path, env=environment,
                                    stdout=output, stderr=subprocess.STDOUT)

    @property
    def output_path(self):
        return os.path.join(self.root, "launcher-output.txt")

    def output(self):
        with open(self.output_path, errors="replace") as f:
            return f.read()

    def log(self):
        try:
            with open(os.path.join(self.path, LOG_FILE), errors="replace") as f:
                return f.read()
        except OSError as error:
            return str(error)

    def screenshot(self, x, url, tab, timeout=60, abandon=False, scale=1, size=None):
        """One screenshot run; returns the picture. With abandon the run is ended as soon as the
        file is complete: its update run would hold the exit until the server gives up. `scale` is
        the display's content scale the X server announces; `size` the window's where the display
        cannot hold it at that scale."""
        width, height = size or (820 * scale, 540 * scale)
        expected_bytes = width * height * 4 + 54
        target = os.path.join(self.root, "shot-%d.bmp" % tab)
        if os.path.exists(target):
            os.remove(target)
        process = self.start(x, "--screenshot=" + target, "--tab=%d" % tab, "--update-url=" + url)
        if abandon:
            deadline = time.monotonic() + timeout
            while not (os.path.exists(target) and os.path.getsize(target) == expected_bytes):
                if process.poll() is not None or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            time.sleep(0.2)  # the file is flushed and closed before the launcher leaves its loop
            process.kill()
            process.wait()
            return Picture.from_bmp(target)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            where = where_it_waits(process.pid)
            process.kill()
            process.wait()
            raise AssertionError("screenshot run did not end:\n%s\nits log:\n%s\nwhere it waited:\n%s" %
                                 (self.output(), self.log(), where))
        if process.returncode != 0:
            raise AssertionError("screenshot run ended with %d:\n%s" % (process.returncode, self.output()))
        size = os.path.getsize(target)
        if size != expected_bytes:
            raise AssertionError("screenshot has %d bytes" % size)
        return Picture.from_bmp(target)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)
