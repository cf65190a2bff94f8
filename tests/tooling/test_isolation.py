"""scripts/isolated.sh, which the test stages run in: a stand-in game running outside it changes no
update test's result, while the same test run beside it, without the wrapper, does see it."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from tooling import BUILD, SOURCE, run

UPDATE_TEST = os.path.join(BUILD, "tests", "update", "update_run_update_test")
# A game update run, as another user than the stand-in game's: it cannot read that process's path,
# so it goes by the name and refuses while a process named like the game runs.
AS_ANOTHER_USER = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
CASE = "--gtest_filter=RunUpdate.TheStateIsInstallingOnceTheDownloadSucceeded"


class Isolation(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("private PID namespaces need root")
        folder = tempfile.mkdtemp(prefix="orvale-isolation-")
        self.addCleanup(shutil.rmtree, folder, True)
        game = os.path.join(folder, "orvale")
        shutil.copy("/bin/sleep", game)
        self.game = subprocess.Popen([game, "300"])
        self.addCleanup(self.game.wait)
        self.addCleanup(self.game.kill)
        for _ in range(500):  # until the process list shows the new image
            if os.path.realpath("/proc/%d/exe" % self.game.pid) == game:
                break
            time.sleep(0.01)

    def test_a_game_outside_changes_no_result(self):
        beside = run([*AS_ANOTHER_USER, UPDATE_TEST, CASE], timeout=300)
        self.assertNotEqual(beside.returncode, 0, "the stand-in game went unseen:\n" + beside.stdout[-3000:])
        isolated = run([os.path.join(SOURCE, "scripts", "isolated.sh"), *AS_ANOTHER_USER, UPDATE_TEST, CASE], timeout=300)
        self.assertEqual(isolated.returncode, 0, isolated.stdout[-3000:])
        self.assertIn("[  PASSED  ] 1 test.", isolated.stdout)
        self.assertNotIn("note: no private PID namespace", isolated.stdout)

    def test_exit_code_passes_through_and_the_namespace_ends_with_it(self):
        result = run([os.path.join(SOURCE, "scripts", "isolated.sh"), "sh", "-c",
                      'echo "pid $$"; ls /proc | grep -c "^[0-9]"; (sleep 299.123 &); exit 7'], timeout=60)
        self.assertEqual(result.returncode, 7, result.stdout)
        lines = result.stdout.split()
        self.assertEqual(lines[:2], ["pid", "1"])
        self.assertLessEqual(int(lines[2]), 3)  # the shell, ls and grep: nothing of the machine's
        # The background sleep died with the namespace's first process.
        self.assertEqual(run(["pgrep", "-f", "^sleep 299.123$"]).stdout.strip(), "")


if __name__ == "__main__":
    unittest.main()
