"""Result lengths are exact to the frame, and the parts that must keep the source keep it bit for bit."""

import os
import shutil
import unittest

from standin_support import ServerTest, decode, tone_channels, wav_info, write_pcm16, write_wav

from tolvan_standin.synth import rms_of

RATE = 48000


class DurationTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.channels = tone_channels(3.0)
        self.source = write_wav(os.path.join(self.folder, "source.wav"), self.channels)
        with open(self.source, "rb") as handle:
            self.source_audio = decode(handle.read())

    def test_text2music_lengths_are_exact_float_stereo_48k(self):
        for seconds in (30.0, 0.25, 10.01):
            with self.subTest(seconds=seconds):
                blob = self.server.render(task_type="text2music", audio_duration=seconds, seed=3, prompt="pop")
                tag, channels, rate, frames, ids = wav_info(blob)
                self.assertEqual((tag, channels, rate, frames), (3, 2, RATE, round(seconds * RATE)))
                self.assertEqual(ids, ["fmt ", "fact", "data"])
                peak = max(max(c) for c in decode(blob).channels)
                self.assertLessEqual(peak, 0.5012)
                self.assertGreater(peak, 0.1)

    def test_every_text2music_style_sounds_on_both_channels(self):
        # Prompt words pick the layers; a part panned to one side must still be heard on the other.
        prompts = ["", "piano ballad", "ambient pad", "synth", "strings", "guitar", "keys", "bass", "drums",
                   "rock drums bass guitar"]
        for prompt in prompts:
            for lyrics in ("", "la la la"):
                with self.subTest(prompt=prompt, lyrics=lyrics):
                    audio = decode(self.server.render(task_type="text2music", prompt=prompt, lyrics=lyrics,
                                                      audio_duration=2.0, seed=11))
                    left, right = (rms_of(channel.tolist()) for channel in audio.channels)
                    self.assertGreater(min(left, right), 0.25 * max(left, right), (left, right))

    def test_task_lengths_follow_their_rules(self):
        source_frames = 3 * RATE
        cases = [
            (dict(task_type="cover", audio_duration=5.0, audio_cover_strength=0.5), 5 * RATE),
            (dict(task_type="repaint", audio_duration=30, repainting_start=0.5, repainting_end=1.5), source_frames),
            (dict(task_type="extend", audio_duration=2.5), source_frames + int(2.5 * RATE)),
            (dict(task_type="lego", audio_duration=4.0, track_name="drums", model="acestep-v15-xl-base"), 4 * RATE),
        ]
        for fields, expected in cases:
            with self.subTest(task=fields["task_type"]):
                blob = self.server.render(src_audio_path=self.source, seed=1, **fields)
                self.assertEqual(wav_info(blob)[3], expected)

    def assert_frames_equal(self, result, lo, hi, source_lo=None):
        source_lo = lo if source_lo is None else source_lo
        for channel in range(2):
            got = result.channels[channel][lo:hi].tobytes()
            want = self.source_audio.channels[channel][source_lo:source_lo + hi - lo].tobytes()
            self.assertEqual(got, want)

    def test_source_parts_are_bit_exact(self):
        extend = decode(self.server.render(task_type="extend", audio_duration=1.0, src_audio_path=self.source))
        self.assert_frames_equal(extend, 0, 3 * RATE)
        repaint = decode(self.server.render(task_type="repaint", repainting_start=1.0, repainting_end=2.0,
                                            src_audio_path=self.source))
        self.assert_frames_equal(repaint, 0, RATE)
        self.assert_frames_equal(repaint, 2 * RATE, 3 * RATE)
        self.assertNotEqual(repaint.channels[0][RATE + 2000:2 * RATE - 2000].tobytes(),
                            self.source_audio.channels[0][RATE + 2000:2 * RATE - 2000].tobytes())
        cover = decode(self.server.render(task_type="cover", audio_duration=4.0, audio_cover_strength=0.0,
                                          src_audio_path=self.source))
        self.assert_frames_equal(cover, 0, 3 * RATE)
        self.assertEqual(set(cover.channels[0][3 * RATE:]), {0.0})

    def test_mono_pcm_source_at_another_rate_is_converted(self):
        mono = write_pcm16(os.path.join(self.folder, "mono.wav"), [tone_channels(1.0, rate=22050, channels=1)[0]], 22050)
        blob = self.server.render(task_type="extend", audio_duration=1.0, src_audio_path=mono)
        result = decode(blob)
        self.assertEqual(result.frames, 2 * RATE)
        self.assertEqual(result.channels[0][:RATE].tobytes(), result.channels[1][:RATE].tobytes())

    def test_reference_shapes_text2music_without_changing_its_length(self):
        blob = self.server.render(task_type="text2music", audio_duration=2.5, reference_audio_path=self.source)
        self.assertEqual(wav_info(blob)[3], int(2.5 * RATE))
        self.assertNotEqual(blob, self.server.render(task_type="text2music", audio_duration=2.5))

    def test_repaint_starting_past_the_end_fails(self):
        task = self.server.submit(task_type="repaint", repainting_start=5.0, repainting_end=6.0,
                                  src_audio_path=self.source)
        entry = self.server.wait_task(task)
        self.assertEqual((entry["status"], entry["error"]), (2, "repainting range outside the source audio"))


if __name__ == "__main__":
    unittest.main()
