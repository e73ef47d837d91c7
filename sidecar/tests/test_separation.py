"""Separation stems: shapes of each output mode and the sum rule (exact where the target is silenced)."""

import json
import os
import unittest

from graphs import sam_graph
from standin_support import ServerTest, decode, tone_channels, write_wav


def load(path):
    with open(path, "rb") as handle:
        return decode(handle.read())


class SeparationTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.source_path = write_wav(os.path.join(self.folder, "source.wav"), tone_channels(3.0, seed=5))
        self.source = load(self.source_path)
        self.out = os.path.join(self.folder, "stems")

    def run_graph(self, prompt, mode="both", spans="[]"):
        status, reply = self.server.json("POST", "/graph/execute", sam_graph(self.source_path, prompt, self.out, mode, spans))
        self.assertEqual(status, 200)
        self.assertTrue(reply["ok"], reply)
        return reply["outputs"]

    def test_stems_sum_to_source_and_are_silent_target_in_minus_span(self):
        outputs = self.run_graph("snare drum", spans=json.dumps([["-", 1.0, 2.0]]))
        target_path, residual_path = outputs["2"]
        self.assertTrue(os.path.basename(target_path).startswith("sam_target_"))
        target, residual = load(target_path), load(residual_path)
        for stem in (target, residual):
            self.assertEqual((stem.rate, stem.channel_count, stem.frames), (48000, 2, self.source.frames))
        for channel in range(2):
            src, tgt, res = (self.source.channels[channel], target.channels[channel], residual.channels[channel])
            worst = max(abs(t + r - s) for s, t, r in zip(src, tgt, res))
            self.assertLess(worst, 1e-6)
            self.assertTrue(all(abs(t + r - s) <= 2 ** -24 * (abs(s) + abs(t)) * 1.0000001 for s, t, r in zip(src, tgt, res)))
            self.assertEqual(res[48000:96000].tobytes(), src[48000:96000].tobytes())
            self.assertEqual(set(tgt[48000:96000]), {0.0})
            self.assertGreater(max(map(abs, tgt[:40000])), 0.01)

    def test_output_modes_write_only_their_stems(self):
        for mode, shape in (("target", 1), ("residual", 2)):
            with self.subTest(mode=mode):
                paths = self.run_graph("hi-hat", mode=mode)["2"]
                self.assertEqual(len(paths), shape)
                if mode == "residual":
                    self.assertEqual(paths[0], "")
                self.assertTrue(os.path.isfile(paths[-1]))
        self.assertEqual(len(os.listdir(self.out)), 2)

    def test_existing_stem_is_never_replaced(self):
        first = self.run_graph("vocal")["2"]
        second = self.run_graph("vocal")["2"]
        self.assertNotEqual(first, second)
        self.assertTrue(second[0].endswith("_2.wav"))
        with open(first[0], "rb") as a, open(second[0], "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_graph_errors_are_reported(self):
        cases = [
            (sam_graph(self.source_path, "   ", self.out), "SAM prompt is empty"),
            (sam_graph(os.path.join(self.folder, "missing.wav"), "kick", self.out), "Source audio not found: "),
            (sam_graph(self.source_path, "kick", "relative/dir"), "output_dir must be an absolute path"),
            (sam_graph(self.source_path, "kick", self.out, spans="[[\"*\", 1, 2]]"), "Bad spans_json: "),
            (dict(sam_graph(self.source_path, "kick", self.out), target_engine="magic"), "Unsupported target_engine: magic"),
        ]
        for body, error in cases:
            with self.subTest(error=error):
                status, reply = self.server.json("POST", "/graph/execute", body)
                self.assertEqual(status, 200)
                self.assertFalse(reply["ok"])
                self.assertTrue(reply["error"].startswith(error), reply)


if __name__ == "__main__":
    unittest.main()
