"""Reply shapes the workstation reads, the MIDI graph, and the test controls."""

import hashlib
import json
import time
import unittest

from graphs import orvex_graph
from standin_support import ServerTest

MEMORY_KEYS = ["gpu_name", "vram_used_gb", "vram_total_gb", "ram_used_gb", "ram_total_gb", "active_engine",
               "active_checkpoint", "active_lm", "offload_policy"]


class ShapesTest(ServerTest):
    def test_result_is_json_text_and_unknown_ids_fail(self):
        task = self.server.submit(task_type="text2music", audio_duration=1.5, seed=9, model="acestep-v15-turbo")
        self.assertRegex(task, r"^ts-\d{6}-[0-9a-f]{8}$")
        entry = self.server.wait_task(task)
        self.assertEqual(list(entry), ["task_id", "status", "progress", "progress_text", "error", "result"])
        self.assertIsInstance(entry["result"], str)
        result = json.loads(entry["result"])[0]
        self.assertEqual((result["file"], result["frames"], result["seed"]), ("/files/%s.wav" % task, 72000, 9))
        status, reply = self.server.json("POST", "/query_result", {"task_id_list": ["ts-999999-deadbeef"]})
        self.assertEqual(reply["data"][0]["status"], 2)
        self.assertEqual(reply["data"][0]["error"], "Unknown task id: ts-999999-deadbeef")

    def test_health_and_memory_status(self):
        status, health = self.server.json("GET", "/health")
        self.assertEqual((status, health["status"], health["busy"]), (200, "ok", False))
        status, memory = self.server.json("GET", "/memory_status")
        self.assertEqual(list(memory), MEMORY_KEYS)
        self.assertEqual((memory["gpu_name"], memory["active_engine"]), ("No NVIDIA GPU (stand-in)", "idle"))
        self.server.config(vram_total_gb=8)
        self.server.submit(task_type="text2music", audio_duration=1, model="acestep-v15-turbo")
        self.server.wait_task(self.server.submit(task_type="text2music", audio_duration=0.5))
        memory = self.server.json("GET", "/memory_status")[1]
        self.assertEqual((memory["gpu_name"], memory["vram_total_gb"], memory["active_checkpoint"]),
                         ("Stand-in GPU", 8.0, "acestep-v15-xl-turbo"))

    def test_orvex_preset_with_numbers_as_text_gives_notes_under_output_node(self):
        status, reply = self.server.json("POST", "/graph/execute", orvex_graph(bars=2, text_numbers=True))
        self.assertTrue(reply["ok"], reply)
        self.assertEqual((reply["active_engine"], list(reply["outputs"])), ("orvex", ["3"]))
        output = reply["outputs"]["3"]
        self.assertEqual((output["output_kind"], output["track_name_prefix"]), ("midi", "AI MIDI"))
        notes = output["data"]["notes"]
        self.assertTrue(notes)
        for note in notes:
            self.assertEqual(sorted(note), ["beat", "dur", "pitch", "vel"])
            self.assertAlmostEqual(note["beat"] * 12, round(note["beat"] * 12), places=6)
            self.assertGreaterEqual(note["dur"], 1 / 12 - 1e-9)
            self.assertLessEqual(note["beat"] + note["dur"], 8 + 1e-6)
            self.assertTrue(0 <= note["pitch"] <= 127 and 1 <= note["vel"] <= 127)
        again = self.server.json("POST", "/graph/execute", orvex_graph(bars=2, text_numbers=True))[1]
        self.assertEqual(again["outputs"], reply["outputs"])

    def test_vary_at_zero_returns_source_and_half_changes_half(self):
        source = [{"id": 1, "beat": 0.0, "pitch": 60, "dur": 1.0, "vel": 100},
                  {"id": 2, "beat": 1.0, "pitch": 62, "dur": 0.5, "vel": 90},
                  {"id": 3, "beat": 2.0, "pitch": 64, "dur": 0.5, "vel": 80},
                  {"id": 4, "beat": 3.0, "pitch": 67, "dur": 1.0, "vel": 70}]
        same = self.server.json("POST", "/graph/execute", orvex_graph(src_midi=json.dumps(source)))[1]
        self.assertEqual(same["outputs"]["3"]["data"]["notes"], source)
        varied = self.server.json("POST", "/graph/execute", orvex_graph(src_midi=json.dumps(source), strength=0.5))[1]
        changed = sum(1 for a, b in zip(source, varied["outputs"]["3"]["data"]["notes"]) if a != b)
        self.assertEqual(changed, 2)

    def test_graph_errors(self):
        graph = orvex_graph(root="H")
        self.assertEqual(self.server.json("POST", "/graph/execute", graph)[1]["error"], "Unknown root_key: H")
        graph = orvex_graph()
        graph["prompt"]["2"]["inputs"]["midi_spec"] = ["9", 0]
        self.assertEqual(self.server.json("POST", "/graph/execute", graph)[1]["error"],
                         "Node 2 input midi_spec links to missing node 9")
        graph = orvex_graph()
        graph["prompt"]["1"]["inputs"]["x"] = ["2", 0]
        self.assertEqual(self.server.json("POST", "/graph/execute", graph)[1]["error"], "Graph has a cycle at node 2")
        graph = {"prompt": {"1": {"class_type": "DawAceStepSamplerNode", "inputs": {}},
                            "2": {"class_type": "SaveAudio", "inputs": {"audio": ["1", 0]}}}}
        self.assertEqual(self.server.json("POST", "/graph/execute", graph)[1]["error"],
                         "ACE-Step audio graphs run through /release_task")

    def test_request_log_keeps_body_order_and_masks_tokens(self):
        self.server.request("POST", "/_standin/requests/clear", raw=b"")
        raw = b'{"task_type": "text2music", "prompt": "x", "audio_duration": 0.5, "bpm": 90}'
        self.server.request("POST", "/release_task", raw=raw)
        # The entry is recorded once the reply has gone out: wait for it rather than read at once.
        deadline = time.monotonic() + 10
        log = []
        while not log and time.monotonic() < deadline:
            log = self.server.json("GET", "/_standin/requests?path=/release_task")[1]["requests"]
            if not log:
                time.sleep(0.01)
        self.assertTrue(log, "the request never reached the log")
        self.assertEqual(list(log[-1]["body"]), ["task_type", "prompt", "audio_duration", "bpm"])
        self.assertEqual(log[-1]["body_raw"], raw.decode())
        auth = [value for name, value in log[-1]["headers"] if name == "Authorization"]
        self.assertEqual(len(auth), 1)
        self.assertEqual(auth[0], "Bearer sha256:" + hashlib.sha256(self.server.secret.encode()).hexdigest()[:12])

    def test_faults(self):
        self.server.config(faults=[
            {"on": "/release_task", "do": "reply", "status": 422, "json": {"detail": "nope"}},
            {"on": "/health", "do": "reply", "raw": ""},
            {"on": "/job_progress", "do": "progress", "values": [0.5, 0.3], "stage": "s"},
            {"on": "/graph/execute", "do": "graph_fail", "error": "boom"}])
        self.assertEqual(self.server.json("POST", "/release_task", {})[0:2], (422, {"detail": "nope"}))
        self.assertEqual(self.server.request("GET", "/health"), (200, b""))
        self.assertEqual(self.server.request("GET", "/health")[0], 200)
        values = [self.server.json("GET", "/job_progress")[1]["progress"] for _ in range(3)]
        self.assertEqual(values, [0.5, 0.3, 0.0])
        self.assertEqual(self.server.json("POST", "/graph/execute", orvex_graph())[1]["error"], "boom")
        self.server.config(faults=[{"on": "/release_task", "do": "task_fail", "error": "", "progress_text": "",
                                    "result": "why"}])
        entry = self.server.wait_task(self.server.submit(task_type="text2music", audio_duration=1))
        self.assertEqual((entry["status"], entry["error"], entry["result"]), (2, "", "why"))


class ControlsOffTest(ServerTest):
    server_args = ("--task-seconds", "0")

    def setUp(self):
        pass

    def test_test_controls_are_absent_unless_enabled(self):
        self.assertEqual(self.server.request("GET", "/_standin/config")[0], 404)


if __name__ == "__main__":
    unittest.main()
