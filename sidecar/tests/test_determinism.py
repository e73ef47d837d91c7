"""Results are a function of the request's content: same request, same bytes; another seed, other bytes."""

import os
import shutil
import unittest

from standin_support import Server, ServerTest, tone_channels, write_wav


class DeterminismTest(ServerTest):
    def test_same_content_same_bytes_other_seed_other_bytes(self):
        channels = tone_channels(2.0)
        first = write_wav(os.path.join(self.folder, "handoff_a.wav"), channels)
        second = os.path.join(self.folder, "other_name.wav")
        shutil.copyfile(first, second)
        request = dict(task_type="cover", audio_duration=3.0, seed=42, prompt="funk drums bass",
                       audio_cover_strength=0.6, bpm=97, key_scale="F# minor", time_signature="3")
        one = self.server.render(src_audio_path=first, **request)
        two = self.server.render(src_audio_path=second, **request)
        self.assertEqual(one, two)
        other_model = self.server.render(src_audio_path=second, model="acestep-v15-turbo", **request)
        self.assertEqual(one, other_model)
        request["seed"] = 43
        self.assertNotEqual(one, self.server.render(src_audio_path=first, **request))

    def test_identical_across_server_processes(self):
        request = dict(task_type="text2music", audio_duration=4.0, seed=7, prompt="piano ballad", lyrics="la la")
        one = self.server.render(**request)
        other = Server(("--task-seconds", "0"))
        try:
            two = other.render(**request)
        finally:
            self.assertEqual(other.stop(), 0)
        self.assertEqual(one, two)


if __name__ == "__main__":
    unittest.main()
