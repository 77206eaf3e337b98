#!/usr/bin/python3
"""Checks of the runner's scoring and of how it reads each tool's output.

Run: /usr/bin/python3 -m unittest discover -s bench/peers
"""

import unittest
from pathlib import Path

import run_bench as rb

BASE = Path("/corpus/set")


class ScoringTest(unittest.TestCase):
    TRUTH = {
        "a/original.jpg": ("a", "original"),
        "a/rot90.jpg": ("a", "rot90"),
        "a/mirror.jpg": ("a", "mirror"),
        "b/original.jpg": ("b", "original"),
        "b/rot90.jpg": ("b", "rot90"),
    }

    def test_pairs_overall_and_per_transform(self):
        # a's mirror is missed; b's pictures are found but joined with a's rot90 copy by mistake.
        predicted = [["a/original.jpg", "a/rot90.jpg"],
                     ["b/original.jpg", "b/rot90.jpg", "a/rot90.jpg"]]
        s = rb.score_pairs(predicted, self.TRUTH)
        # True pairs: a has 3, b has 1. Predicted: 1 + 3, of which a-orig/a-rot90 and b's pair hit.
        self.assertEqual((s["all"].predicted, s["all"].true, s["all"].hits), (4, 4, 2))
        # rot90 copies: true pairs (a-orig, a-rot90), (a-rot90, a-mirror), (b-orig, b-rot90);
        # predicted pairs holding one: all four.
        self.assertEqual((s["rot90"].predicted, s["rot90"].true, s["rot90"].hits), (4, 3, 2))
        self.assertAlmostEqual(s["rot90"].precision, 0.5)
        # Nothing predicted for the mirror: recall 0, precision undefined rather than 0 or 1.
        self.assertEqual(s["mirror"].recall, 0.0)
        self.assertIsNone(s["mirror"].precision)
        self.assertNotIn("original", s)

    def test_mixed_groups_and_left_out_copies(self):
        predicted = [["a/original.jpg", "a/mirror.jpg"],
                     ["b/original.jpg", "b/rot90.jpg", "a/rot90.jpg"]]
        self.assertEqual(rb.mixed_groups(predicted, self.TRUTH), 1)
        groups, truth = rb.without(predicted, self.TRUTH, {"mirror"})
        s = rb.score_pairs(groups, truth)
        # Without a's mirror: true pairs (a-orig, a-rot90), (b-orig, b-rot90); predicted three,
        # one of them right.
        self.assertEqual((s["all"].predicted, s["all"].true, s["all"].hits), (3, 2, 1))
        self.assertNotIn("mirror", s)

    def test_same_file_twice_in_a_group_is_no_pair(self):
        s = rb.score_pairs([["a/original.jpg", "a/original.jpg"]], self.TRUTH)
        self.assertEqual(s["all"].predicted, 0)

    def test_false_pairs_and_joined_sets(self):
        truth = {
            "a/original.jpg": ("a", "original"),
            "a/screenshot.png": ("a", "screenshot"),
            "b/original.jpg": ("b", "original"),
            "b/screenshot.png": ("b", "screenshot"),
            "c/screenshot.jpg": ("c", "screenshot"),
        }
        # The three screenshots grouped through their shared canvas, and a with its screenshot.
        predicted = [["a/screenshot.png", "b/screenshot.png", "c/screenshot.jpg"],
                     ["a/original.jpg", "a/screenshot.png"]]
        self.assertEqual(rb.false_pairs(predicted, truth), 3)
        self.assertEqual(rb.false_pairs(predicted, truth, "screenshot"), 3)
        self.assertEqual(rb.false_pairs([["a/original.jpg", "b/screenshot.png"]], truth,
                                        "screenshot"), 0)
        # a's screenshot is beside its original; b's and c's are not (c has no original at all).
        found = rb.found_with_original(predicted, truth)
        self.assertEqual(found["screenshot"], (1, 2))
        self.assertEqual(found["all"], (1, 2))
        # Two sets joined: equal cluster names in each stay apart.
        joined = rb.prefixed({"p1/original.jpg": ("p1", "original")}, "visual")
        joined.update(rb.prefixed({"p1/original.jpg": ("p1", "original")}, "edits"))
        s = rb.score_pairs([["visual/p1/original.jpg", "edits/p1/original.jpg"]], joined)
        self.assertEqual((s["all"].predicted, s["all"].true, s["all"].hits), (1, 0, 0))
        self.assertEqual(rb.mixed_groups([list(joined)], joined), 1)

    def test_compare_groups(self):
        truth = {frozenset({"x", "y"}), frozenset({"e1", "e2"})}
        empty = {"e1", "e2"}
        cases = [
            (set(truth), "yes"),
            ({frozenset({"x", "y"})}, "no: 1 true groups not reported (1 of empty files)"),
            ({frozenset({"x", "y", "z"}), frozenset({"e1", "e2"})},
             "no: 1 true groups not reported, 1 reported groups not true"),
        ]
        for found, expected in cases:
            with self.subTest(found=found):
                self.assertEqual(rb.compare_groups(found, truth, empty), expected)


class ToolOutputTest(unittest.TestCase):
    def test_scan_groups(self):
        scan = {"groups": [{"members": [{"path": "/corpus/set/a b.jpg"},
                                        {"path": "/corpus/set/d/a  b.jpg"}]},
                           {"members": [{"path": "/corpus/set/c.jpg"}, {"path": "/corpus/set/e.jpg"}]}]}
        expected = {frozenset({"a b.jpg", "d/a  b.jpg"}), frozenset({"c.jpg", "e.jpg"})}
        self.assertEqual(rb.group_set(rb.groups_from_scan(scan, BASE)), expected)

    def test_jdupes_groups(self):
        # Sets apart by empty lines; names with spaces kept whole; no empty set from the end.
        text = "/corpus/set/a b.jpg\n/corpus/set/d/a  b.jpg\n\n/corpus/set/c.jpg\n/corpus/set/e.jpg\n\n"
        expected = {frozenset({"a b.jpg", "d/a  b.jpg"}), frozenset({"c.jpg", "e.jpg"})}
        self.assertEqual(rb.group_set(rb.groups_from_jdupes(text, BASE)), expected)

    def test_time_v(self):
        text = ("\tCommand being timed: \"x\"\n\tUser time (seconds): 1.25\n"
                "\tSystem time (seconds): 0.50\n\tElapsed (wall clock) time (h:mm:ss or m:ss): 0:02.00\n"
                "\tMaximum resident set size (kbytes): 20480\n")
        self.assertEqual(rb.parse_time_v(text), (1.25, 0.5, 20480))


if __name__ == "__main__":
    unittest.main()
