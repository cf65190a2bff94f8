"""Without the peer corpora beside the checkout their suites say so in one sentence: ctest's
"peer_corpora" test first (failing in CI, skipped elsewhere), and each suite itself when run alone."""
import json
import os
import unittest

from tooling import BUILD, SOURCE, run

SENTENCE = "peer corpora not found at /nonexistent/corpora: put shared/ beside the checkout"
SUITES = [("archive/inflater_test", "InflaterPeerCorpus.*"), ("archive/zip_reader_test", "*ZipPeerCorpus*"),
          ("settings/settings_toml_corpus_test", "TomlSuite.*"), ("settings/toml_validation_test", "TomlSuite.*")]


def environment(ci):
    env = dict(os.environ, ORVALE_CORPORA="/nonexistent/corpora")
    env.pop("CI", None)
    if ci is not None:
        env["CI"] = ci
    return env


class PeerCorpora(unittest.TestCase):
    def test_the_check_fails_in_ci_and_is_skipped_elsewhere(self):
        check = os.path.join(SOURCE, "tests", "support", "check_peer_corpora.sh")
        for ci, code in [("true", 1), ("1", 1), (None, 77), ("false", 77), ("0", 77)]:
            with self.subTest(CI=ci):
                result = run(["sh", check, "/ignored/for/the/variable"], env=environment(ci))
                self.assertEqual((result.returncode, result.stdout), (code, SENTENCE + "\n"))
        present = run(["sh", check, os.path.join(SOURCE, "tests")], env=dict(os.environ, ORVALE_CORPORA=""))
        self.assertEqual((present.returncode, present.stdout), (0, ""))

    def test_each_suite_stops_with_the_sentence_not_a_decoder_failure(self):
        for binary, suites in SUITES:
            for ci in ("true", None):
                with self.subTest(binary=binary, CI=ci):
                    result = run([os.path.join(BUILD, "tests", binary), "--gtest_filter=" + suites],
                                 env=environment(ci))
                    self.assertIn(SENTENCE, result.stdout)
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
        for test in listing["tests"]:
            properties = {p["name"]: p["value"] for p in test.get("properties", [])}
            required[test["name"]] = properties.get("FIXTURES_REQUIRED", [])
        corpus_tests = [name for name in required if "PeerCorpus" in name or name.startswith("TomlSuite.")]
        self.assertGreater(len(corpus_tests), 100)
        for name in corpus_tests:
            self.assertIn("peer_corpora", required[name], name)
        self.assertEqual([n for n, r in required.items() if "peer_corpora" in r and n not in corpus_tests], [])


if __name__ == "__main__":
    unittest.main()
