"""Without the peer corpora beside the checkout, or with a corpora folder that lacks one a suite
reads, their suites say so in one sentence: ctest's "peer_corpora" test first (failing in CI,
skipped elsewhere), and each suite itself when run alone."""
import json
import os
import shutil
import tempfile
import unittest

from tooling import BUILD, SOURCE, run

CHECK = os.path.join(SOURCE, "tests", "support", "check_peer_corpora.sh")
NO_FOLDER = "/nonexistent/corpora"
NO_FOLDER_SENTENCE = "peer corpora not found at /nonexistent/corpora: put shared/ beside the checkout"
SUITES = [("archive/inflater_test", "InflaterPeerCorpus.*"), ("archive/zip_reader_test", "*ZipPeerCorpus*"),
          ("settings/settings_toml_corpus_test", "TomlSuite.*"), ("settings/toml_validation_test", "TomlSuite.*")]
TOML_SUITES = [suite for suite in SUITES if suite[1] == "TomlSuite.*"]


def environment(ci, corpora=NO_FOLDER):
    env = dict(os.environ, ORVALE_CORPORA=corpora)
    env.pop("CI", None)
    if ci is not None:
        env["CI"] = ci
    return env


def missing_corpus_sentence(folder, corpus):
    return f"peer corpus {corpus} not found at {folder}/{corpus}: put shared/ beside the checkout"


class PeerCorpora(unittest.TestCase):
    def setUp(self):
        # A corpora folder that holds every corpus but toml-test, whose folder is there but empty.
        self.partial = tempfile.mkdtemp(prefix="orvale-partial-corpora-")
        self.addCleanup(shutil.rmtree, self.partial)
        for name in ("zlib", "yauzl"):
            os.makedirs(os.path.join(self.partial, name))
            with open(os.path.join(self.partial, name, "README.md"), "w") as f:
                f.write(name + "\n")
        os.makedirs(os.path.join(self.partial, "toml-test"))

    def test_the_check_fails_in_ci_and_is_skipped_elsewhere(self):
        toml = missing_corpus_sentence(self.partial, "toml-test")
        libdeflate = missing_corpus_sentence(self.partial, "libdeflate")
        cases = [
            (NO_FOLDER, ["zlib"], NO_FOLDER_SENTENCE + "\n"),
            # The folder is there, but not every corpus the suites read: each missing one is named.
            (self.partial, ["zlib", "toml-test", "libdeflate"], toml + "\n" + libdeflate + "\n"),
        ]
        for folder, corpora, output in cases:
            for ci, code in [("true", 1), ("1", 1), (None, 77), ("false", 77), ("0", 77)]:
                with self.subTest(folder=folder, CI=ci):
                    result = run(["sh", CHECK, "/ignored/for/the/variable", *corpora], env=environment(ci, folder))
                    self.assertEqual((result.returncode, result.stdout), (code, output))
        present = run(["sh", CHECK, self.partial, "zlib", "yauzl"], env=dict(os.environ, ORVALE_CORPORA=""))
        self.assertEqual((present.returncode, present.stdout), (0, ""))

    def test_each_suite_stops_with_the_sentence_not_a_decoder_failure(self):
        cases = [(NO_FOLDER, SUITES, NO_FOLDER_SENTENCE),
                 (self.partial, TOML_SUITES, missing_corpus_sentence(self.partial, "toml-test"))]
        for folder, suites, sentence in cases:
            for binary, suite in suites:
                for ci in ("true", None):
                    with self.subTest(folder=folder, binary=binary, CI=ci):
                        result = run([os.path.join(BUILD, "tests", binary), "--gtest_filter=" + suite],
                                     env=environment(ci, folder))
                        self.assertIn(sentence, result.stdout)
                        self.assertNotIn("Which is", result.stdout)
                        if ci:
                            self.assertNotEqual(result.returncode, 0)
                            self.assertNotIn("[  SKIPPED ]", result.stdout)
                        else:
                            self.assertEqual(result.returncode, 0, result.stdout[-2000:])
                            self.assertNotIn("[  FAILED  ]", result.stdout)
                            self.assertIn("[  SKIPPED ]", result.stdout)

    def test_ctest_runs_the_check_before_every_corpus_test(self):
        listing = json.loads(run(["ctest", "--show-only=json-v1"], cwd=BUILD).stdout)
        required = {}
        check_command = None
        for test in listing["tests"]:
            properties = {p["name"]: p["value"] for p in test.get("properties", [])}
            required[test["name"]] = properties.get("FIXTURES_REQUIRED", [])
            if test["name"] == "peer_corpora":
                check_command = test["command"]
        corpus_tests = [name for name in required if "PeerCorpus" in name or name.startswith("TomlSuite.")]
        self.assertGreater(len(corpus_tests), 100)
        for name in corpus_tests:
            self.assertIn("peer_corpora", required[name], name)
        self.assertEqual([n for n, r in required.items() if "peer_corpora" in r and n not in corpus_tests], [])
        # The check names every corpus the suites read, the TOML suite's among them.
        corpora = sorted(check_command[check_command.index(CHECK) + 2:])
        self.assertEqual(corpora, sorted(["zlib", "generated", "libdeflate", "go-compress-flate", "go-archive-zip",
                                          "libarchive-zip", "yauzl", "toml-test"]))


if __name__ == "__main__":
    unittest.main()
