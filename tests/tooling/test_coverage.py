"""-DORVALE_COVERAGE=ON and its coverage target: after a test program ran, gcovr's report holds the
launcher's own files with the lines that program reached, and nothing of the tests or libraries."""
import os
import re
import shutil
import tempfile
import unittest

from tooling import SOURCE, run


class Coverage(unittest.TestCase):
    def test_report_of_one_test_program(self):
        build = tempfile.mkdtemp(prefix="orvale-coverage-")
        self.addCleanup(shutil.rmtree, build, True)
        jobs = "-j" + os.environ.get("ORVALE_JOBS", "4")
        steps = [
            ["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug", "-DORVALE_COVERAGE=ON",
             "-DORVALE_BENCH=OFF"],
            ["cmake", "--build", build, jobs, "--target", "launcher_options_test"],
            [os.path.join(build, "tests", "launcher", "launcher_options_test"), "--gtest_filter=CommandLine.*"],
            ["cmake", "--build", build, "--target", "coverage"],
        ]
        for step in steps:
            result = run(step, timeout=1200)
            self.assertEqual(result.returncode, 0, result.stdout[-4000:])
        self.assertRegex(result.stdout, r"lines: [0-9.]+% \(\d+ out of \d+\)")
        with open(os.path.join(build, "coverage", "summary.txt")) as summary:
            text = summary.read()
        self.assertRegex(text, r"\nlauncher/options\.cpp +\d+ +\d+ +100%")
        self.assertRegex(text, r"\narchive/inflater\.cpp +\d+ +0 +0%")  # in the report, not reached
        self.assertNotRegex(text, r"\n(tests|\.deps|fuzz|bench)/")
        self.assertTrue(os.path.isfile(os.path.join(build, "coverage", "index.html")))


if __name__ == "__main__":
    unittest.main()
