"""Only our own results are served; malformed requests are refused with JSON; the host is loopback only."""

import json
import os
import socket
import subprocess
import sys
import time
import unittest

from standin_support import MANAGER, ServerTest, clean_env


class PathSafetyTest(ServerTest):
    def test_only_files_written_this_run_are_served(self):
        self.server.config(result_style="absolute")
        first = self.server.wait_task(self.server.submit(task_type="text2music", audio_duration=0.5))
        outputs = os.path.dirname(json.loads(first["result"])[0]["file"])
        self.server.config(result_style="url")
        task = self.server.submit(task_type="text2music", audio_duration=0.5)
        self.server.wait_task(task)
        self.assertEqual(self.server.request("GET", "/files/%s.wav" % task)[0], 200)
        with open(os.path.join(outputs, "planted.wav"), "wb") as handle:
            handle.write(b"RIFF")
        secret = os.path.join(self.folder, "secret.wav")
        with open(secret, "wb") as handle:
            handle.write(b"secret")
        os.symlink(secret, os.path.join(outputs, "link.wav"))
        for path in ("/files/../x", "/files/%2e%2e%2fx", "/files/a/b", "/files/.hidden", "/files/link.wav",
                     "/files/planted.wav", "/files/", "/files/..%2f" + task + ".wav"):
            with self.subTest(path=path):
                status, body = self.server.request("GET", path)
                self.assertEqual((status, json.loads(body)), (404, {"detail": "Not Found"}))


class MalformedInputTest(ServerTest):
    def test_bad_json_is_400_and_bad_shapes_are_422(self):
        cases = [
            ("/release_task", b"not json", 400), ("/release_task", b'{"audio_duration": NaN}', 400),
            ("/release_task", b'{"prompt": "\xff"}', 400), ("/graph/execute", b"{", 400),
            ("/release_task", b"[1, 2]", 422), ("/release_task", b'{"audio_duration": "abc"}', 422),
            ("/release_task", b'{"audio_duration": 0}', 422), ("/release_task", b'{"audio_duration": 601}', 422),
            ("/release_task", b'{"task_type": "remix"}', 422), ("/release_task", b'{"task_type": "cover"}', 422),
            ("/release_task", b'{"task_type": "lego", "src_audio_path": "/nonexistent.wav"}', 422),
            ("/query_result", b'{"task_id_list": "x"}', 422), ("/graph/execute", b'{"prompt": []}', 422),
        ]
        for path, raw, expected in cases:
            with self.subTest(path=path, raw=raw):
                status, body = self.server.request("POST", path, raw=raw)
                self.assertEqual(status, expected)
                self.assertIsInstance(json.loads(body)["detail"], str)

    def test_lego_stem_must_be_known(self):
        from standin_support import tone_channels, write_wav
        source = write_wav(os.path.join(self.folder, "s.wav"), tone_channels(0.5))
        status, reply = self.server.json("POST", "/release_task", {
            "task_type": "lego", "src_audio_path": source, "track_name": "kazoo", "model": "acestep-v15-base"})
        self.assertEqual(status, 422)
        self.assertTrue(reply["detail"].startswith("track_name"))

    def raw_exchange(self, text):
        """Sends the request line and headers given, with the run's secret added after the first line."""
        line, rest = text.split(b"\r\n", 1)
        text = line + b"\r\nAuthorization: Bearer " + self.server.secret.encode() + b"\r\n" + rest
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as sock:
            sock.sendall(text)
            data = b""
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    return data
                data += chunk

    def test_transport_errors(self):
        host = b"Host: 127.0.0.1:%d\r\n" % self.server.port
        no_length = self.raw_exchange(b"POST /release_task HTTP/1.1\r\n" + host + b"\r\n")
        self.assertTrue(no_length.startswith(b"HTTP/1.1 411"), no_length)
        huge = self.raw_exchange(b"POST /graph/execute HTTP/1.1\r\n" + host + b"Content-Length: %d\r\n\r\n" % (9 << 20))
        self.assertTrue(huge.startswith(b"HTTP/1.1 413"), huge)
        self.assertIn(b'"request body too large"', huge)
        self.assertEqual(self.server.request("GET", "/nowhere")[0], 404)
        status, body = self.server.request("POST", "/health", raw=b"{}")
        self.assertEqual(status, 405)
        started = time.monotonic()
        self.assertEqual(self.server.request("GET", "/health", timeout=2)[0], 200)
        self.assertLess(time.monotonic() - started, 1.0)  # the poller's 1.5 s, with room for a loaded machine


class CommandLineTest(ServerTest):
    def test_non_loopback_host_and_bad_options_exit_2(self):
        for args in (["--host", "0.0.0.0"], ["--bogus"], ["--acestep-dir", "/nonexistent/dir"]):
            with self.subTest(args=args):
                run = subprocess.run([sys.executable, MANAGER, "--port", "0"] + args, capture_output=True, text=True,
                                     timeout=20, env=clean_env())
                self.assertEqual(run.returncode, 2)
                self.assertIn("usage", run.stderr)

    def test_taken_port_exits_3(self):
        run = subprocess.run([sys.executable, MANAGER, "--port", str(self.server.port)], capture_output=True,
                             text=True, timeout=20, env=clean_env())
        self.assertEqual(run.returncode, 3)
        self.assertIn(str(self.server.port), run.stderr)


if __name__ == "__main__":
    unittest.main()
