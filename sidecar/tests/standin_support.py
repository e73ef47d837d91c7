"""Starts a stand-in server on a free loopback port and talks to it with time-outs on every request."""

import http.client
import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from array import array

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(os.path.dirname(HERE), "scripts")
MANAGER = os.path.join(SCRIPTS, "acestep_ram_manager.py")
API = os.path.join(SCRIPTS, "run_acestep_api_quiet.py")
sys.path.insert(0, SCRIPTS)

from tolvan_standin.secret import secret_file_name  # noqa: E402
from tolvan_standin.wavio import float_header, interleave, parse_wav  # noqa: E402


def clean_env(extra=None):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("ACESTEP_", "ORVEX_", "TOLVAN_STANDIN_"))}
    env.update(extra or {})
    return env


def private_runtime_folder(parent):
    """A runtime folder as a login session has one (mode 0700), for $XDG_RUNTIME_DIR."""
    runtime = os.path.join(parent, "run")
    os.mkdir(runtime, 0o700)
    return runtime


class Server:
    """A manager on a free port with a runtime folder of its own, where it leaves its secret. Requests
    carry the secret unless a test gives its own Authorization (None sends none)."""

    def __init__(self, args=(), env=None, cwd=None, script=MANAGER, preexec_fn=None, owner=None,
                 python=sys.executable):
        self.folder = tempfile.mkdtemp(prefix="standin-test-")
        self.runtime = private_runtime_folder(self.folder)
        if owner is not None:  # (uid, gid) of the account the server runs as
            for path in (self.folder, self.runtime):
                os.chown(path, *owner)
        self.lines = []
        self.secret = None
        environment = {"XDG_RUNTIME_DIR": self.runtime}
        environment.update(env or {})
        self.proc = subprocess.Popen(
            [python, script, "--port", "0"] + list(args), cwd=cwd or self.folder,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=clean_env(environment),
            preexec_fn=preexec_fn)
        first = self.proc.stdout.readline()
        if not first.strip().isdigit():
            self.proc.kill()
            raise AssertionError("no port line: %r %s" % (first, self.proc.stderr.read()))
        self.port = int(first)
        self.lines.append(first.rstrip("\n"))
        if script == MANAGER:
            self.secret = self.read_secret()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def secret_file(self):
        return os.path.join(self.runtime, "tolvan", secret_file_name(self.port))

    def read_secret(self):
        try:
            with open(self.secret_file()) as handle:
                return handle.read().strip()
        except OSError:
            return None

    def auth_headers(self):
        return {"Authorization": "Bearer " + self.secret} if self.secret else {}

    def request(self, method, path, body=None, raw=None, timeout=10.0, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
            hdrs = {"Content-Type": "application/json"} if data is not None else {}
            hdrs.update(self.auth_headers())
            hdrs.update(headers or {})
            hdrs = {name: value for name, value in hdrs.items() if value is not None}
            conn.request(method, path, body=data, headers=hdrs)
            reply = conn.getresponse()
            payload = reply.read()
            return reply.status, payload
        finally:
            conn.close()

    def json(self, method, path, body=None, **kwargs):
        status, payload = self.request(method, path, body, **kwargs)
        return status, json.loads(payload.decode()) if payload else None

    def config(self, **settings):
        status, reply = self.json("POST", "/_standin/config", settings)
        assert status == 200, reply
        return reply

    def submit(self, **fields):
        status, reply = self.json("POST", "/release_task", fields)
        assert status == 200, (status, reply)
        return reply["data"]["task_id"]

    def entry(self, task_id):
        status, reply = self.json("POST", "/query_result", {"task_id_list": [task_id]})
        assert status == 200
        return reply["data"][0]

    def wait_task(self, task_id, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            entry = self.entry(task_id)
            if entry["status"] != 0:
                return entry
            time.sleep(0.02)
        raise AssertionError("task %s did not finish" % task_id)

    def result_bytes(self, task_id, **fields):
        entry = self.wait_task(task_id)
        assert entry["status"] == 1, entry
        file_text = json.loads(entry["result"])[0]["file"]
        status, payload = self.request("GET", file_text)
        assert status == 200, (status, payload[:200])
        return payload

    def render(self, **fields):
        return self.result_bytes(self.submit(**fields))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(timeout=5)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.stdout.close()
            self.proc.stderr.close()
            shutil.rmtree(self.folder, ignore_errors=True)
        return code


class ServerTest(unittest.TestCase):
    """One manager per test class: --test-controls, --task-seconds 0, its own folder."""

    server_args = ("--test-controls", "--task-seconds", "0")

    @classmethod
    def setUpClass(cls):
        cls.server = Server(cls.server_args)

    @classmethod
    def tearDownClass(cls):
        code = cls.server.stop()
        assert code == 0, "server exit code %s" % code

    def setUp(self):
        self.server.request("POST", "/_standin/reset", raw=b"")
        self.folder = tempfile.mkdtemp(prefix="standin-case-")
        self.addCleanup(shutil.rmtree, self.folder, True)


def write_wav(path, channels, rate=48000):
    """Float32 WAV from per-channel lists."""
    with open(path, "wb") as handle:
        handle.write(float_header(rate, len(channels), len(channels[0])) + interleave(channels).tobytes())
    return path


def write_pcm16(path, channels, rate):
    frames = len(channels[0])
    data = array("h", [int(max(-1.0, min(1.0, channels[c][i])) * 32767) for i in range(frames)
                       for c in range(len(channels))])
    fmt = struct.pack("<HHIIHH", 1, len(channels), rate, rate * 2 * len(channels), 2 * len(channels), 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data) * 2) + data.tobytes()
    with open(path, "wb") as handle:
        handle.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    return path


def tone_channels(seconds, rate=48000, channels=2, seed=1):
    import random
    rng = random.Random(seed)
    frames = int(round(seconds * rate))
    out = []
    for c in range(channels):
        freq_low, freq_high = 70.0 + 30 * c, 2500.0 + 500 * c
        out.append([0.3 * math.sin(2 * math.pi * freq_low * i / rate) + 0.2 * math.sin(2 * math.pi * freq_high * i / rate)
                    + 0.15 * (rng.random() * 2 - 1) for i in range(frames)])
    return out


def wav_info(blob):
    """(format tag, channels, rate, frames, chunk ids) of a float WAV we wrote."""
    ids, pos, tag, channels, rate, frames = [], 12, None, None, None, None
    while pos + 8 <= len(blob):
        cid = blob[pos:pos + 4]
        size = struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        ids.append(cid.decode())
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", blob[pos + 8:pos + 16])
        if cid == b"data":
            frames = size // (4 * channels)
        pos += 8 + size + (size & 1)
    return tag, channels, rate, frames, ids


def decode(blob):
    return parse_wav(blob)
