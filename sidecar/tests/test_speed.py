"""Status calls answer in time while a 30 s job works, and a 30 s result takes under 2 s of work.

The bound is what the workstation needs (its poller gives up after 1.5 s), with room for a loaded
machine; the 100 ms goal of a quiet machine is measured by bench_status_speed.py."""

import os
import re
import threading
import time
import unittest

from graphs import sam_graph
from standin_support import ServerTest, tone_channels, write_wav

STATUS_BOUND_S = 1.0
WORK_BOUND_S = 2.0


class SpeedTest(ServerTest):
    def job_ms(self, job_id):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            for line in list(self.server.lines):
                match = re.search(r"job %s end outcome=(\w+) ms=(\d+)" % re.escape(job_id), line)
                if match:
                    self.assertEqual(match.group(1), "succeeded")
                    return int(match.group(2)) / 1000.0
            time.sleep(0.02)
        self.fail("no end line for %s" % job_id)

    def assert_status_calls_fast(self, running):
        slowest = 0.0
        for _ in range(20):
            for path in ("/health", "/job_progress"):
                started = time.monotonic()
                status, _body = self.server.request("GET", path, timeout=2)
                slowest = max(slowest, time.monotonic() - started)
                self.assertEqual(status, 200)
            time.sleep(0.01)
        self.assertTrue(running(), "the job ended before the status calls were made")
        self.assertLess(slowest, STATUS_BOUND_S)

    def test_text2music_of_30_s(self):
        task = self.server.submit(task_type="text2music", audio_duration=30, seed=11, prompt="drums bass piano",
                                  lyrics="oh")
        self.assert_status_calls_fast(lambda: True)
        self.assertEqual(self.server.wait_task(task)["status"], 1)
        self.assertLess(self.job_ms(task), WORK_BOUND_S)

    def test_status_calls_during_a_running_text2music(self):
        self.server.config(task_seconds=3)
        task = self.server.submit(task_type="text2music", audio_duration=30, seed=12)
        self.assert_status_calls_fast(lambda: self.server.entry(task)["status"] == 0)
        self.server.json("POST", "/cancel", {})

    def test_separation_of_a_30_s_stereo_clip(self):
        source = write_wav(os.path.join(self.folder, "long.wav"), tone_channels(30.0, seed=2))
        self.server.config(task_seconds=3)
        reply = {}
        caller = threading.Thread(target=lambda: reply.setdefault(
            "value", self.server.json("POST", "/graph/execute", sam_graph(source, "kick", os.path.join(self.folder, "o")),
                                      timeout=30)))
        caller.start()
        time.sleep(0.05)
        self.assert_status_calls_fast(caller.is_alive)
        caller.join(30)
        status, body = reply["value"]
        self.assertTrue(body["ok"], body)
        self.server.config(task_seconds=0)
        caller = self.server.json("POST", "/graph/execute", sam_graph(source, "hi-hat", os.path.join(self.folder, "p")),
                                  timeout=30)
        self.assertTrue(caller[1]["ok"])
        self.assertLess(self.job_ms(caller[1]["job_id"]), WORK_BOUND_S)


if __name__ == "__main__":
    unittest.main()
