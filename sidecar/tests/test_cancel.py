"""Cancel ends graph jobs promptly and leaves nothing behind; audio tasks end cancelled."""

import os
import threading
import time
import unittest

from standin_support import ServerTest, tone_channels, write_wav
from graphs import sam_graph


class CancelTest(ServerTest):
    def test_cancel_unblocks_a_running_graph_within_half_a_second(self):
        self.server.config(task_seconds=30)
        source = write_wav(os.path.join(self.folder, "clip.wav"), tone_channels(1.0))
        out = os.path.join(self.folder, "stems")
        reply = {}

        def run():
            reply["value"] = self.server.json("POST", "/graph/execute", sam_graph(source, "snare", out), timeout=40)
            reply["at"] = time.monotonic()

        caller = threading.Thread(target=run)
        caller.start()
        time.sleep(0.3)
        self.assertTrue(self.server.json("GET", "/job_progress")[1]["active"])
        sent = time.monotonic()
        status, cancel = self.server.json("POST", "/cancel", {})
        caller.join(5)
        self.assertEqual((status, cancel), (200, {"ok": True, "cancelled": 1}))
        self.assertLess(reply["at"] - sent, 0.5)
        self.assertEqual(reply["value"][1], {"ok": False, "active_engine": "sam_audio", "error": "Cancelled"})
        self.assertEqual(self.server.json("GET", "/job_progress")[1], {"active": False, "progress": 0.0, "stage": "idle"})
        time.sleep(0.2)
        self.assertEqual(os.listdir(out) if os.path.isdir(out) else [], [])

    def test_audio_task_cancelled_by_id_reads_cancelled(self):
        self.server.config(task_seconds=30)
        task = self.server.submit(task_type="text2music", audio_duration=5)
        time.sleep(0.1)
        self.assertEqual(self.server.json("POST", "/cancel", {"task_id": task})[1], {"ok": True, "cancelled": 1})
        entry = self.server.entry(task)
        self.assertEqual((entry["status"], entry["error"], entry["progress_text"]), (2, "Cancelled", "Cancelled"))
        self.assertEqual(self.server.json("POST", "/cancel", {"task_id": task})[1], {"ok": True, "cancelled": 0})

    def test_never_finishing_task_ends_on_cancel_all_and_empty_body_means_all(self):
        self.server.config(faults=[{"on": "/release_task", "do": "task_never_finish"}])
        task = self.server.submit(task_type="text2music", audio_duration=1)
        # The worker picks the task up when the machine lets it; wait for it to leave the queue.
        deadline = time.monotonic() + 10
        entry = self.server.entry(task)
        while entry["progress_text"] == "Queued" and time.monotonic() < deadline:
            time.sleep(0.05)
            entry = self.server.entry(task)
        self.assertEqual((entry["status"], entry["progress_text"]), (0, "Synthesizing 99%"))
        status, payload = self.server.request("POST", "/cancel", raw=b"")
        self.assertEqual(status, 200)
        self.assertEqual(self.server.entry(task)["status"], 2)


if __name__ == "__main__":
    unittest.main()


class ShutdownTest(unittest.TestCase):
    def test_sigterm_answers_blocked_graph_and_exits_0_quickly(self):
        from standin_support import Server
        server = Server(("--task-seconds", "30"))
        folder = server.folder
        source = write_wav(os.path.join(folder, "clip.wav"), tone_channels(0.5))
        reply = {}
        caller = threading.Thread(target=lambda: reply.setdefault("value", server.json(
            "POST", "/graph/execute", sam_graph(source, "kick", os.path.join(folder, "stems")), timeout=10)))
        caller.start()
        time.sleep(0.3)
        started = time.monotonic()
        server.proc.terminate()
        code = server.proc.wait(5)
        self.assertLess(time.monotonic() - started, 3.0)
        caller.join(5)
        try:
            self.assertEqual(code, 0)
            self.assertEqual(reply["value"][1]["error"], "Sidecar shutting down")
            self.assertEqual(os.listdir(os.path.join(folder, "stems")), [])
        finally:
            server.stop()
