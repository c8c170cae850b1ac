#!/usr/bin/env python3
"""The wait scale check on CTest files written as CTest writes them: each case
is one entry's properties line, and what the check must say of it."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_test_environment as check  # noqa: E402

BASE = "CORVANE_TEST_BINARY_DIR=/b"


def testfile(environment, extra=""):
    return ("add_test([=[t]=] \"/b/t\")\n"
            f"set_tests_properties([=[t]=] PROPERTIES  ENVIRONMENT \"{environment}\"{extra} "
            "LABELS \"x\" TIMEOUT \"900\")\n")


class ProblemsIn(unittest.TestCase):
    def test_each_entry(self):
        cases = [
            ("the scale once", f"{BASE};CORVANE_TEST_WAIT_SCALE=3", "", None),
            ("no scale", BASE, "", "no CORVANE_TEST_WAIT_SCALE"),
            ("no number", f"{BASE};CORVANE_TEST_WAIT_SCALE=", "", "no CORVANE_TEST_WAIT_SCALE"),
            ("a smaller one later", f"{BASE};CORVANE_TEST_WAIT_SCALE=3;GTEST_SHARD_INDEX=0;CORVANE_TEST_WAIT_SCALE=1",
             "", "set 2 times"),
            ("a bad one later", f"{BASE};CORVANE_TEST_WAIT_SCALE=3;CORVANE_TEST_WAIT_SCALE=",
             "", "set 2 times"),
            ("the same one twice", f"{BASE};CORVANE_TEST_WAIT_SCALE=3;CORVANE_TEST_WAIT_SCALE=3", "", "set 2 times"),
            ("another than the time limit's", f"{BASE};CORVANE_TEST_WAIT_SCALE=1", "", "the scale 3"),
            ("changed by a modification", f"{BASE};CORVANE_TEST_WAIT_SCALE=3",
             " ENVIRONMENT_MODIFICATION \"CORVANE_TEST_WAIT_SCALE=set:1\"", "environment changes"),
        ]
        for name, environment, extra, said in cases:
            with self.subTest(name):
                added, found = check.problems_in(testfile(environment, extra), "3")
                self.assertEqual(added, ["t"])
                if said is None:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual(len(found), 1, found)
                    self.assertIn(said, found[0])

    def test_a_build_without_the_cache_checks_the_rest(self):
        added, found = check.problems_in(testfile(f"{BASE};CORVANE_TEST_WAIT_SCALE=5"), None)
        self.assertEqual(found, [])

    def test_the_time_scale_comes_from_the_build(self):
        with tempfile.TemporaryDirectory() as build:
            with open(os.path.join(build, "CMakeCache.txt"), "w", encoding="utf-8") as cache:
                cache.write("//Factor on every test's CTest time limit\nCORVANE_TEST_TIME_SCALE:STRING=4\n")
            with open(os.path.join(build, "CTestTestfile.cmake"), "w", encoding="utf-8") as tests:
                tests.write(testfile(f"{BASE};CORVANE_TEST_WAIT_SCALE=3"))
            self.assertEqual(check.time_scale_of(build), "4")
            self.assertEqual(check.main(build), 1)


if __name__ == "__main__":
    unittest.main()
