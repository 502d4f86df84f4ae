#!/usr/bin/python3
"""Checks the benchmark driver's order of starts and its ratios.

    python3 bench/test_run_bench.py
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_bench  # noqa: E402


class Interleaving(unittest.TestCase):
    def test_app_and_floor_alternate(self):
        order = []

        def fake(program):
            order.append(program)
            return (100.0 if program == "app" else 50.0, 1.0, 2.0)

        app, floor = run_bench.measure_pairs("app", "floor", 3, run=fake)
        self.assertEqual(order, ["app", "floor", "app", "floor", "app", "floor"])
        self.assertEqual(len(app), 3)
        self.assertEqual(len(floor), 3)

    def test_median_of_pair_ratios_next_to_ratio_of_medians(self):
        # Load drift: the third pair ran on a busy machine; each pair's ratio stays 2.
        app = [(200.0, 1, 1), (220.0, 1, 1), (800.0, 1, 1)]
        floor = [(100.0, 1, 1), (110.0, 1, 1), (400.0, 1, 1)]
        rows = run_bench.summarise(app, floor)
        cold = rows[0]
        self.assertEqual(cold["quor"], 220.0)
        self.assertEqual(cold["floor"], 110.0)
        self.assertAlmostEqual(cold["ratio_of_medians"], 2.0)
        self.assertAlmostEqual(cold["median_pair_ratio"], 2.0)
        app[1] = (330.0, 1, 1)
        self.assertAlmostEqual(run_bench.summarise(app, floor)[0]["median_pair_ratio"], 2.0)
        self.assertAlmostEqual(run_bench.summarise(app, floor)[0]["ratio_of_medians"], 3.0)


if __name__ == "__main__":
    unittest.main()
