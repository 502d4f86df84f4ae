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
    def test_pairs_alternate_which_program_starts_first(self):
        order = []

        def fake(program):
            order.append(program)
            return (100.0 if program == "app" else 50.0, 1.0, 2.0)

        app, floor = run_bench.measure_pairs("app", "floor", 4, run=fake)
        self.assertEqual(order, ["app", "floor", "floor", "app", "app", "floor", "floor", "app"])
        self.assertEqual(len(app), 4)
        self.assertEqual(len(floor), 4)

    def test_a_slower_first_start_falls_on_both_sides(self):
        # Both programs take 100 ms, but whichever starts first in its pair takes 20 % longer.
        started = []

        def fake(program):
            first = len(started) % 2 == 0
            started.append(program)
            return (120.0 if first else 100.0, 1.0, 2.0)

        app, floor = run_bench.measure_pairs("app", "floor", 4, run=fake)
        cold = run_bench.summarise(app, floor)[0]
        # With the app always first, both would read 1.2.
        self.assertAlmostEqual(cold["ratio_of_medians"], 1.0)
        self.assertAlmostEqual(cold["median_pair_ratio"], 1.0, delta=0.02)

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


    def test_rows_from_the_steps_leave_out_a_measure_some_start_lacks(self):
        def sample(origin, painted, cpu):
            steps = {"page: time origin": origin, "first screen painted": painted}
            if cpu is not None:
                steps["cpu all"] = cpu
            return (painted, 1, 1, steps)

        # The page phase: the second app start spent longer before its page began, not in it.
        app = [sample(800.0, 1200.0, 2000.0), sample(1100.0, 1500.0, 2100.0)]
        floor = [sample(800.0, 1000.0, 1000.0), sample(800.0, 1000.0, None)]
        rows = run_bench.step_rows(app, floor)
        self.assertEqual([r["measure"] for r in rows], ["page origin to login painted (ms)"])
        self.assertAlmostEqual(rows[0]["quor"], 400.0)
        self.assertAlmostEqual(rows[0]["median_pair_ratio"], 2.0)


class Timeline(unittest.TestCase):
    def test_page_times_are_moved_to_the_spawn_and_chunk_hashes_dropped(self):
        page = {"origin": 1_000_150.0, "nav": {"response": 20.0, "interactive": 30.0, "loaded": 0},
                "resources": [{"name": "App-CWyuVvkG.js", "start": 40.0, "end": 90.0},
                              {"name": "skill-options-PaL6_MKs.js", "start": 40.0, "end": 120.0}],
                "marks": [{"name": "quor:ui-chunk-loaded", "start": 130.0, "end": 130.0}],
                "paints": [], "appeared": 160.0, "painted": 200.0}
        steps = run_bench.timeline_steps({"main": 12.0}, page, 1_000_000.0)
        self.assertEqual(steps["main"], 12.0)
        self.assertEqual(steps["page: time origin"], 150.0)
        self.assertEqual(steps["page: document arrived"], 170.0)
        self.assertNotIn("page: load event done", steps)  # not reached by the paint
        self.assertEqual(steps["fetched App.js"], 240.0)
        self.assertEqual(steps["fetched skill-options.js"], 270.0)
        self.assertEqual(steps["page mark quor:ui-chunk-loaded"], 280.0)
        self.assertEqual(steps["first screen painted"], 350.0)

    def test_median_timeline_keeps_steps_every_run_has_in_time_order(self):
        samples = [(1, 1, 1, {"main": 10.0, "painted": 300.0, "only once": 5.0}),
                   (1, 1, 1, {"main": 30.0, "painted": 100.0}),
                   (1, 1, 1, {"main": 20.0, "painted": 200.0})]
        self.assertEqual(run_bench.median_timeline(samples), [("main", 20.0), ("painted", 200.0)])


if __name__ == "__main__":
    unittest.main()
