"""Where the tooling tests find the tree and the build, and how they run a program."""
import os
import subprocess
import sys

SOURCE = os.environ.get("ORVALE_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("ORVALE_BUILD_DIR") or os.path.join(SOURCE, "build")
LAUNCHER = os.path.join(BUILD, "Launcher")

sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from launcher_layout import LOG_FILE  # noqa: E402  the launcher folder's names, as the C++ code has them
APP_ID = "org.orvale_recomp.Launcher"


def run(command, timeout=120, **kwargs):
    """Runs a command to its end; stdout and stderr as text in one stream."""
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout, **kwargs)
