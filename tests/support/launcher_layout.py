"""The launcher folder's layout for the tests and benchmarks written in Python and shell, read from
the one place that names it, core/launcher_paths.h. Paths are relative to the launcher folder.

    python3 tests/support/launcher_layout.py log_file      # prints updates/launcher.log
"""
import os
import re
import sys

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "core", "launcher_paths.h")


def _names():
    with open(HEADER, encoding="utf-8") as header:
        names = dict(re.findall(r'inline constexpr std::string_view (\w+) = "([^"]*)";', header.read()))
    if not names:
        raise RuntimeError("no names found in " + HEADER)
    return names


_NAMES = _names()

SETTINGS_FILE = _NAMES["settings_file_name"]
UPDATES_FOLDER = _NAMES["updates_folder_name"]
LOG_FILE = os.path.join(UPDATES_FOLDER, _NAMES["log_file_name"])
GAME_VERSION_FILE = os.path.join(UPDATES_FOLDER, _NAMES["game_version_file_name"])
INSTALL_JOURNAL = os.path.join(UPDATES_FOLDER, _NAMES["install_journal_name"])
UPDATE_LOCK = os.path.join(UPDATES_FOLDER, _NAMES["update_lock_name"])
MANIFEST_SERIAL = os.path.join(UPDATES_FOLDER, _NAMES["manifest_serial_name"])
LAST_CHECK_FILE = os.path.join(UPDATES_FOLDER, _NAMES["last_check_name"])
KEPT_DOCUMENTS = os.path.join(UPDATES_FOLDER, _NAMES["kept_documents_name"])
UPDATE_CHANNEL_FILE = os.path.join(UPDATES_FOLDER, _NAMES["update_channel_name"])
ROLLOUT_ID_FILE = os.path.join(UPDATES_FOLDER, _NAMES["rollout_id_name"])
INSTALLED_FILES = os.path.join(UPDATES_FOLDER, _NAMES["installed_files_name"])


def staging_folder(kind):
    return os.path.join(UPDATES_FOLDER, _NAMES["staging_folder_prefix"] + kind)


def archive(kind, version):
    return os.path.join(UPDATES_FOLDER, kind + "-" + version + _NAMES["archive_extension"])


if __name__ == "__main__":
    print({"settings_file": SETTINGS_FILE, "log_file": LOG_FILE, "game_version_file": GAME_VERSION_FILE,
           "updates_folder": UPDATES_FOLDER, "installed_files": INSTALLED_FILES}[sys.argv[1]])
