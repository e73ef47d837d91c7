"""Only the user who started the manager can use it: every request carries the run's secret, which lives
in a file only that user can read. Also the manager's other answers to hostile requests."""

import json
import os
import pwd
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

from graphs import orvex_graph, sam_graph
from standin_support import MANAGER, Server, ServerTest, clean_env, tone_channels, write_wav

from tolvan_standin import manager


# The system's Python: the one running the tests may live in a folder only its owner can enter.
SYSTEM_PYTHON = "/usr/bin/python3"


def other_account():
    """(uid, gid) of an account that is not ours, or a skip reason."""
    if os.geteuid() != 0:
        return None, "needs root to act as another account (the tests run as uid %d)" % os.geteuid()
    if shutil.which("setpriv") is None:
        return None, "setpriv is not installed"
    if not os.path.exists(SYSTEM_PYTHON):
        return None, "no %s for the other account to run" % SYSTEM_PYTHON
    try:
        entry = pwd.getpwnam("nobody")
    except KeyError:
        return None, "no account named nobody"
    return (entry.pw_uid, entry.pw_gid), None


def every_request(server, result_name, source, out):
    """(method, path, body) of each endpoint, test controls included, with bodies that would do
    something if the request were let through."""
    return [
        ("GET", "/health", None),
        ("GET", "/memory_status", None),
        ("GET", "/job_progress", None),
        ("GET", "/files/" + result_name, None),
        ("POST", "/release_task", {"task_type": "cover", "src_audio_path": source, "audio_duration": 1}),
        ("POST", "/query_result", {"task_id_list": ["x"]}),
        ("POST", "/graph/execute", sam_graph(source, "kick", out)),
        ("POST", "/cancel", {}),
        ("GET", "/_standin/requests", None),
        ("GET", "/_standin/tasks", None),
        ("GET", "/_standin/config", None),
        ("POST", "/_standin/config", {"task_seconds": 99}),
        ("POST", "/_standin/reset", {}),
        ("GET", "/nowhere", None),
    ]


class AuthenticationTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.source = write_wav(os.path.join(self.folder, "private.wav"), tone_channels(0.5))
        task = self.server.submit(task_type="text2music", prompt="x", audio_duration=0.5)
        entry = self.server.wait_task(task)
        self.result_name = json.loads(entry["result"])[0]["file"].rsplit("/", 1)[1]
        self.out = os.path.join(self.folder, "new-folder")

    def tasks(self):
        return self.server.json("GET", "/_standin/tasks")[1]["tasks"]

    def test_every_endpoint_refuses_a_request_without_the_secret(self):
        tasks_before = self.tasks()
        secret = self.server.secret
        refusals = [
            ("no Authorization", {"Authorization": None}),
            ("a wrong secret", {"Authorization": "Bearer " + "0" * len(secret)}),
            ("the secret cut short", {"Authorization": "Bearer " + secret[:-1]}),
            ("another scheme", {"Authorization": "Basic " + secret}),
            ("the bare secret", {"Authorization": secret}),
        ]
        for method, path, body in every_request(self.server, self.result_name, self.source, self.out):
            for name, headers in refusals:
                with self.subTest(path=path, case=name):
                    status, payload = self.server.request(method, path, body=body, headers=headers)
                    self.assertEqual(status, 401, payload[:200])
                    expected = {"alive": True} if path == "/health" else {"detail": "Not authenticated"}
                    self.assertEqual(json.loads(payload), expected)
        self.assertEqual(self.tasks(), tasks_before)
        self.assertFalse(os.path.exists(self.out))
        self.assertEqual(self.server.json("GET", "/_standin/config")[1]["task_seconds"], 0)

    def test_two_authorization_headers_are_refused_even_when_one_is_right(self):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as sock:
            sock.sendall(("GET /health HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\n"
                          "Authorization: Bearer wrong\r\n\r\n" % (self.server.port, self.server.secret)).encode())
            reply = sock.makefile("rb").read()
        self.assertTrue(reply.startswith(b"HTTP/1.1 401"), reply[:100])

    def test_with_the_secret_health_reports_the_manager(self):
        status, body = self.server.json("GET", "/health")
        self.assertEqual((status, body["status"], body["role"]), (200, "ok", "manager"))

    def test_a_duplicate_content_length_is_refused_and_never_run(self):
        body = json.dumps({"task_type": "text2music", "prompt": "x", "audio_duration": 1}).encode()
        tasks_before = self.tasks()
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as sock:
            sock.sendall(("POST /release_task HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\n"
                          "Content-Type: application/json\r\nContent-Length: %d\r\nContent-Length: 2\r\n\r\n"
                          % (self.server.port, self.server.secret, len(body))).encode() + body)
            reply = sock.makefile("rb").read()
        self.assertTrue(reply.startswith(b"HTTP/1.1 400"), reply[:100])
        self.assertEqual(self.tasks(), tasks_before)


class SecretFileTest(unittest.TestCase):
    def test_the_secret_file_is_the_users_alone_and_goes_with_the_server(self):
        server = Server(("--task-seconds", "0"))
        try:
            path = server.secret_file()
            self.assertEqual(stat.S_IMODE(os.lstat(path).st_mode), 0o600)
            self.assertEqual(stat.S_IMODE(os.lstat(os.path.dirname(path)).st_mode), 0o700)
            self.assertEqual(os.lstat(path).st_uid, os.geteuid())
            self.assertGreaterEqual(len(server.secret), 32)
            # Each run makes a new one.
            second = Server(("--task-seconds", "0"))
            try:
                self.assertNotEqual(second.secret, server.secret)
            finally:
                second.stop()
        finally:
            self.assertEqual(server.stop(), 0)
        self.assertFalse(os.path.exists(path))

    def test_a_secret_file_others_may_read_is_refused(self):
        folder = tempfile.mkdtemp(prefix="standin-secret-")
        self.addCleanup(shutil.rmtree, folder, True)
        shared = os.path.join(folder, "shared.secret")
        with open(shared, "w") as handle:
            handle.write("s3cret")
        os.chmod(shared, 0o640)
        link = os.path.join(folder, "link.secret")
        private = os.path.join(folder, "private.secret")
        with open(private, "w") as handle:
            handle.write("s3cret")
        os.chmod(private, 0o600)
        os.symlink(private, link)
        for path in (shared, link, os.path.join(folder, "missing.secret")):
            with self.subTest(path=os.path.basename(path)):
                run = subprocess.run([sys.executable, MANAGER, "--port", "0", "--secret-file", path],
                                     capture_output=True, text=True, timeout=20, cwd=folder, env=clean_env())
                self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
                self.assertNotIn("s3cret", run.stdout + run.stderr)


class AnotherAccountTest(unittest.TestCase):
    """What another user of the machine can do with a manager of ours: nothing."""

    CLIENT = r"""
import http.client, json, sys
port, secret_file, requests = int(sys.argv[1]), sys.argv[2], json.loads(sys.argv[3])
found = {}
try:
    open(secret_file).read()
    found["secret"] = "read"
except OSError as err:
    found["secret"] = type(err).__name__
for method, path, body in requests:
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    data = json.dumps(body).encode() if body is not None else None
    conn.request(method, path, body=data, headers={"Content-Type": "application/json"} if data else {})
    reply = conn.getresponse()
    found[method + " " + path] = [reply.status, reply.read().decode("latin-1")]
    conn.close()
print(json.dumps(found))
"""

    def setUp(self):
        account, reason = other_account()
        if account is None:
            self.skipTest(reason)
        self.account = account
        self.server = Server(("--test-controls", "--task-seconds", "0"))
        self.addCleanup(self.server.stop)
        # The user's private WAV (0600 in a 0700 folder) and a folder the other account may write to,
        # where it asks for a new folder and a link to one of the user's.
        self.private = tempfile.mkdtemp(prefix="standin-private-")
        self.addCleanup(shutil.rmtree, self.private, True)
        self.source = write_wav(os.path.join(self.private, "private.wav"), tone_channels(0.5))
        os.chmod(self.source, 0o600)
        self.shared = tempfile.mkdtemp(prefix="standin-shared-")
        self.addCleanup(shutil.rmtree, self.shared, True)
        os.chmod(self.shared, 0o1777)

    def run_as_other(self, requests):
        uid, gid = self.account
        run = subprocess.run(["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups",
                              SYSTEM_PYTHON, "-c", self.CLIENT, str(self.server.port), self.server.secret_file(),
                              json.dumps(requests)],
                             capture_output=True, text=True, timeout=60, cwd="/", env=clean_env())
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)

    def test_nothing_can_be_read_or_written_through_the_manager(self):
        task = self.server.submit(task_type="text2music", prompt="x", audio_duration=0.5)
        result = json.loads(self.server.wait_task(task)["result"])[0]["file"].rsplit("/", 1)[1]
        new_folder = os.path.join(self.shared, "new")
        requests = every_request(self.server, result, self.source, new_folder)
        requests.append(("POST", "/graph/execute", orvex_graph()))
        tasks_before = self.server.json("GET", "/_standin/tasks")[1]["tasks"]

        found = self.run_as_other(requests)

        self.assertIn(found.pop("secret"), ("PermissionError", "FileNotFoundError"))
        for what, (status, payload) in found.items():
            with self.subTest(what):
                self.assertEqual(status, 401, payload[:200])
                self.assertNotIn("RIFF", payload)
        self.assertFalse(os.path.exists(new_folder))
        self.assertEqual(self.server.json("GET", "/_standin/tasks")[1]["tasks"], tasks_before)


class OutputFolderTest(ServerTest):
    def test_a_link_of_another_users_in_the_output_path_is_not_followed(self):
        account, reason = other_account()
        if account is None:
            self.skipTest(reason)
        source = write_wav(os.path.join(self.folder, "source.wav"), tone_channels(0.5))
        users_folder = os.path.join(self.folder, "config")
        os.mkdir(users_folder)
        shared = os.path.join(self.folder, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        planted = os.path.join(shared, "planted")
        os.symlink(users_folder, planted)
        os.lchown(planted, *account)

        status, body = self.server.json("POST", "/graph/execute", sam_graph(source, "kick", os.path.join(planted, "new")))

        self.assertFalse(body["ok"], body)
        self.assertIn("link", body["error"])
        self.assertEqual(os.listdir(users_folder), [])

    def test_links_of_the_users_own_are_followed_and_missing_folders_made(self):
        source = write_wav(os.path.join(self.folder, "source.wav"), tone_channels(0.5))
        real = os.path.join(self.folder, "real")
        os.mkdir(real)
        os.symlink(real, os.path.join(self.folder, "own-link"))
        out = os.path.join(self.folder, "own-link", "a", "b")

        status, body = self.server.json("POST", "/graph/execute", sam_graph(source, "kick", out))

        self.assertTrue(body["ok"], body)
        self.assertEqual(len(os.listdir(os.path.join(real, "a", "b"))), 2)



def readable_by_everyone(path):
    """True when other accounts may read `path` and pass through every folder above it."""
    path = os.path.abspath(path)
    if not os.stat(path).st_mode & stat.S_IROTH:
        return False
    while os.path.dirname(path) != path:
        path = os.path.dirname(path)
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
    return True


class LoraPathTest(unittest.TestCase):
    def test_a_missing_and_an_unreadable_lora_file_get_the_same_answer(self):
        account, _reason = other_account()
        if account and not readable_by_everyone(MANAGER):
            self.skipTest("the other account cannot reach the stand-in's scripts in this checkout")
        folder = tempfile.mkdtemp(prefix="standin-lora-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)  # the file can be seen, not read
        unreadable = os.path.join(folder, "unreadable.safetensors")
        with open(unreadable, "wb") as handle:
            handle.write(b"weights")
        os.chmod(unreadable, 0o600 if account else 0)
        missing = os.path.join(folder, "missing.safetensors")
        # As root, the server runs as the other account, for which the 0600 file of root's is unreadable.
        server = Server(("--task-seconds", "0"), preexec_fn=self.become(account) if account else None,
                        env={"HOME": folder} if account else None, owner=account,
                        python=SYSTEM_PYTHON if account else sys.executable)
        self.addCleanup(server.stop)
        answers = {}
        for path in (missing, unreadable):
            status, reply = server.json("POST", "/release_task", {"task_type": "text2music", "prompt": "x",
                                                                   "audio_duration": 1, "lora_path": path})
            answers[path] = (status, reply.get("detail", "").replace(path, "<path>"))
        self.assertEqual(answers[missing], (422, "LoRA file not found: <path>"))
        self.assertEqual(answers[unreadable], answers[missing])

    @staticmethod
    def become(account):
        uid, gid = account

        def switch():
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)
        return switch


class StaleTemporaryTest(unittest.TestCase):
    def test_temporaries_of_a_killed_run_are_removed_at_start(self):
        folder = tempfile.mkdtemp(prefix="standin-stale-")
        self.addCleanup(shutil.rmtree, folder, True)
        outputs = os.path.join(folder, "outputs")
        os.mkdir(outputs)
        stale = [".standin-4242-ts-000001-3f9a0c1e-0123456789abcdef.tmp", ".standin-77-t-fedcba9876543210.tmp"]
        kept = ["ts-000001-3f9a0c1e.wav", ".standin-notes.txt", "take.tmp"]
        for name in stale + kept:
            with open(os.path.join(outputs, name), "wb") as handle:
                handle.write(b"x")
        server = Server(("--task-seconds", "0", "--output-dir", outputs))
        try:
            self.assertEqual(sorted(os.listdir(outputs)), sorted(kept))
        finally:
            self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    unittest.main()
