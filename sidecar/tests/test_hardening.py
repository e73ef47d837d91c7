"""Requests a web page could send are refused, slow clients cannot starve /health, deep JSON gets 400,
and result files never go through a symlink."""

import http.client
import json
import os
import socket
import threading
import time
import unittest
from unittest import mock

from graphs import sam_graph
from standin_support import ServerTest, tone_channels, write_wav

from tolvan_standin import wavio

# The workstation's poller gives up after 1.5 s; an answer must come well within that.
ANSWER_BOUND_S = 1.0


class ForeignRequestTest(ServerTest):
    def post_raw(self, body, headers):
        conn = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        try:
            conn.putrequest("POST", "/release_task", skip_host=True)
            for name, value in dict(self.server.auth_headers(), **headers).items():
                conn.putheader(name, value)
            conn.putheader("Content-Length", str(len(body)))
            conn.endheaders()
            conn.send(body)
            reply = conn.getresponse()
            return reply.status, reply.read()
        finally:
            conn.close()

    def tasks(self):
        return self.server.json("GET", "/_standin/tasks")[1]["tasks"]

    def test_requests_a_web_page_could_send_are_refused_and_never_run(self):
        body = json.dumps({"task_type": "text2music", "prompt": "x", "audio_duration": 1}).encode()
        own_host = "127.0.0.1:%d" % self.server.port
        cases = [
            ("text/plain body", {"Host": own_host, "Content-Type": "text/plain"}, 415),
            ("form body", {"Host": own_host, "Content-Type": "application/x-www-form-urlencoded"}, 415),
            ("no content type", {"Host": own_host}, 415),
            ("foreign origin", {"Host": own_host, "Content-Type": "application/json", "Origin": "http://evil.example"}, 403),
            ("foreign host", {"Host": "evil.example:%d" % self.server.port, "Content-Type": "application/json"}, 403),
            ("another port", {"Host": "127.0.0.1:1", "Content-Type": "application/json"}, 403),
            ("text/plain, foreign origin and host", {"Host": "evil.example", "Content-Type": "text/plain",
                                                      "Origin": "http://evil.example"}, 403),
        ]
        for name, headers, expected in cases:
            with self.subTest(name):
                status, _payload = self.post_raw(body, headers)
                self.assertEqual(status, expected)
        self.assertEqual(self.tasks(), [])

        for host in (own_host, "localhost:%d" % self.server.port, "LOCALHOST:%d" % self.server.port):
            with self.subTest(host):
                status, _payload = self.post_raw(body, {"Host": host, "Content-Type": "application/json; charset=utf-8"})
                self.assertEqual(status, 200)

    def test_a_get_with_a_browser_origin_is_refused(self):
        status, _payload = self.server.request("GET", "/health", headers={"Origin": "http://127.0.0.1:8080"})
        self.assertEqual(status, 403)

    def test_json_nested_deeper_than_the_limit_gets_400(self):
        for depth, expected in ((60, 422), (65, 400), (100000, 400)):
            with self.subTest(depth):
                raw = (b"[" * depth) + (b"]" * depth)
                status, payload = self.server.request("POST", "/release_task", raw=raw)
                self.assertEqual(status, expected, payload)
        status, payload = self.server.request("POST", "/graph/execute", raw=b'{"prompt": ' + b"{\"a\":" * 5000 + b"1" + b"}" * 5001)
        self.assertEqual(status, 400, payload)
        self.assertEqual(self.server.request("GET", "/health")[0], 200)


class SlowClientTest(ServerTest):
    def assert_health_answers_while(self, head, drip):
        """80 clients send `head` at once, then `drip` every 0.2 s, while /health is asked again and again."""
        stop = threading.Event()
        sockets = []

        def trickle(sock):
            try:
                sock.sendall(head)
                while not stop.wait(0.2):
                    sock.sendall(drip)
            except OSError:
                pass

        for _ in range(80):
            sock = socket.create_connection(("127.0.0.1", self.server.port), timeout=5)
            sockets.append(sock)
            threading.Thread(target=trickle, args=(sock,), daemon=True).start()
        try:
            slowest = 0.0
            deadline = time.monotonic() + 4.0
            while time.monotonic() < deadline:
                started = time.monotonic()
                status, _body = self.server.request("GET", "/health", timeout=5)
                slowest = max(slowest, time.monotonic() - started)
                self.assertEqual(status, 200)
                time.sleep(0.05)
            self.assertLess(slowest, ANSWER_BOUND_S)
        finally:
            stop.set()
            for sock in sockets:
                sock.close()

    def test_health_answers_while_slow_clients_trickle_their_headers(self):
        self.assert_health_answers_while(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n", b"X-Slow: 1\r\n")

    def test_health_answers_while_clients_with_the_secret_trickle_their_bodies(self):
        head = ("POST /release_task HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\n"
                "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n"
                % (self.server.port, self.server.secret)).encode()
        self.assert_health_answers_while(head, b" ")


class ResultFileTest(ServerTest):
    def test_stems_never_go_through_a_planted_symlink(self):
        source = write_wav(os.path.join(self.folder, "source.wav"), tone_channels(1.0, seed=3))
        out = os.path.join(self.folder, "out")
        os.makedirs(out)
        victim = os.path.join(self.folder, "victim.txt")
        with open(victim, "w") as handle:
            handle.write("keep me")
        # Every name the first run would pick is a link to the victim.
        status, body = self.server.json("POST", "/graph/execute", sam_graph(source, "kick", os.path.join(self.folder, "probe")))
        self.assertTrue(body["ok"], body)
        for name in os.listdir(os.path.join(self.folder, "probe")):
            os.symlink(victim, os.path.join(out, name))

        status, body = self.server.json("POST", "/graph/execute", sam_graph(source, "kick", out))
        self.assertTrue(body["ok"], body)
        with open(victim) as handle:
            self.assertEqual(handle.read(), "keep me")
        written = [name for name in os.listdir(out) if not os.path.islink(os.path.join(out, name))]
        self.assertEqual(len(written), 2, os.listdir(out))

    def test_the_temporary_file_is_created_exclusively_and_never_through_a_symlink(self):
        folder = self.folder
        victim = os.path.join(folder, "victim.txt")
        with open(victim, "w") as handle:
            handle.write("keep me")
        names = iter(["0" * 16, "1" * 16])
        planted = os.path.join(folder, ".standin-%d-t-%s.tmp" % (os.getpid(), "0" * 16))
        os.symlink(victim, planted)
        with mock.patch.object(wavio.secrets, "token_hex", lambda _n: next(names)):
            writer = wavio.FloatWavWriter(folder, 48000, 2, 1, tag="t")
        self.assertNotEqual(writer.temp_path, planted)
        writer.discard()
        with open(victim) as handle:
            self.assertEqual(handle.read(), "keep me")


if __name__ == "__main__":
    unittest.main()
