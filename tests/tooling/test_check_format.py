"""scripts/check-format.sh on real git checkouts: only the lines a branch changes are held to
.clang-format; a fresh clone of main, a clone without main and a folder outside git pass."""
import os
import shutil
import tempfile
import unittest

from tooling import SOURCE, run

GOOD = "int add(int a, int b) { return a + b; }\n"
LEGACY = "int   legacy( int a ){return a;}\n"  # left as it is: nobody touches it
BAD = "int   sub( int a,int b ){return a-b;}\n"


class CheckFormat(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="orvale-format-")
        self.addCleanup(shutil.rmtree, self.top, True)
        self.env = dict(os.environ, HOME=self.top, GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="t",
                        GIT_AUTHOR_EMAIL="t@example.org", GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.org")
        self.env.pop("ORVALE_FORMAT_BASE", None)
        self.origin = self.checkout_with_tools("origin")
        self.git(self.origin, "init", "-q", "-b", "main")
        self.write(self.origin, "old.cpp", LEGACY)
        self.commit(self.origin, "the tree as it was")

    def checkout_with_tools(self, name):
        folder = os.path.join(self.top, name)
        os.makedirs(os.path.join(folder, "scripts"))
        shutil.copy(os.path.join(SOURCE, ".clang-format"), folder)
        shutil.copy(os.path.join(SOURCE, "scripts", "check-format.sh"), os.path.join(folder, "scripts"))
        return folder

    def git(self, folder, *arguments):
        result = run(["git", *arguments], cwd=folder, env=self.env)
        self.assertEqual(result.returncode, 0, result.stdout)
        return result.stdout

    def write(self, folder, name, text, append=False):
        with open(os.path.join(folder, name), "a" if append else "w") as f:
            f.write(text)

    def commit(self, folder, message):
        self.git(folder, "add", "-A")
        self.git(folder, "commit", "-q", "-m", message)

    def check(self, folder, *arguments):
        return run([os.path.join(folder, "scripts", "check-format.sh"), *arguments], cwd=folder, env=self.env)

    def assertPasses(self, folder, says):
        result = self.check(folder)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn(says, result.stdout)

    def test_nothing_to_compare_with(self):
        self.assertPasses(self.origin, "nothing changed since main")
        self.git(self.top, "clone", "-q", self.origin, "fresh")
        self.assertPasses(os.path.join(self.top, "fresh"), "nothing changed since main")
        self.git(self.origin, "checkout", "-q", "-b", "topic")
        self.git(self.top, "clone", "-q", "--single-branch", "--branch", "topic", self.origin, "no-main")
        self.git(os.path.join(self.top, "no-main"), "branch", "-q", "-m", "topic", "other")
        self.assertPasses(os.path.join(self.top, "no-main"), "no main branch")
        outside = self.checkout_with_tools("not-git")
        self.write(outside, "x.cpp", BAD)
        self.assertPasses(outside, "not a git checkout")

    def test_only_the_changed_lines_count(self):
        self.git(self.top, "clone", "-q", self.origin, "work")
        work = os.path.join(self.top, "work")
        self.git(work, "checkout", "-q", "-b", "topic")
        self.write(work, "old.cpp", GOOD, append=True)
        self.commit(work, "a well-formed line beside an old one")
        self.assertPasses(work, "keep the house style")

        self.write(work, "new.cpp", BAD)
        self.commit(work, "a badly formed line")
        failed = self.check(work)
        self.assertEqual(failed.returncode, 1, failed.stdout)
        self.assertIn("+++ new.cpp", failed.stdout)
        self.assertNotIn("old.cpp", failed.stdout)

        fixed = self.check(work, "--fix")
        self.assertEqual(fixed.returncode, 0, fixed.stdout)
        with open(os.path.join(work, "new.cpp")) as f:
            self.assertEqual(f.read(), "int sub(int a, int b) { return a - b; }\n")
        with open(os.path.join(work, "old.cpp")) as f:
            self.assertEqual(f.read(), LEGACY + GOOD)
        self.assertPasses(work, "keep the house style")  # the working tree counts, committed or not


if __name__ == "__main__":
    unittest.main()
