"""The launcher's whole road on the installed tree, driven like a user under Xvfb.

The launcher starts from a fresh install with an isolated HOME, detects no GPU, and "Launch Tolvan" is
clicked: the first-time dialog is answered with "Setup AI Runtime", the setup creates the runtime, the
stand-in servers start and answer, and the workstation starts and polls the sidecar. When the workstation
quits, the launcher stops both servers and exits 0, leaving nothing listening and no process behind; the
workstation's log file holds its activity log.

The servers run on two ports free at test time (the launcher's test-only TOLVAN_SIDECAR_PORTS, and the
workstation's TOLVAN_SIDECAR_URL), and both programs get a runtime folder of their own: the user's own
Tolvan and sidecar may run meanwhile.

Usage: python3 launcher_end_to_end.py <build folder> (under a display).
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None


def listening(port):
    wanted = ":%04X" % port
    for name in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(name) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    if fields[1].endswith(wanted) and fields[3] == "0A":
                        return True
        except OSError:
            pass
    return False


def processes_under(folder):
    """Live processes whose command line names something inside `folder`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().split(b"\0")
        except (OSError, IndexError):
            continue
        if any(folder.encode() in a for a in args):
            found.append((int(entry), b" ".join(args).decode(errors="replace")))
    return found


def free_ports(count):
    """Ports nothing listens on now: each bound by the system's choice, then released."""
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            sockets.append(s)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=20).stdout.split()


def wait_for(condition, timeout, what):
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class LauncherEndToEnd(unittest.TestCase):
    def setUp(self):
        self.manager_port, self.api_port = free_ports(2)
        self.tmp = tempfile.mkdtemp(prefix="launcher-e2e-")
        self.install = os.path.join(self.tmp, "install")
        home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.runtime = runtime
        subprocess.run(["cmake", "--install", BUILD, "--prefix", self.install], check=True, capture_output=True)
        self.env = dict(os.environ)
        self.env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                         "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "TMPDIR": self.tmp,
                         "XDG_RUNTIME_DIR": runtime, "TOLVAN_AUDIO": "dummy", "TOLVAN_STANDIN_TEST_CONTROLS": "1",
                         "TOLVAN_SIDECAR_PORTS": "%d,%d" % (self.manager_port, self.api_port),
                         "TOLVAN_SIDECAR_URL": "http://127.0.0.1:%d" % self.manager_port})
        self.lines = []
        self.launcher = None

    def tearDown(self):
        if self.launcher is not None and self.launcher.poll() is None:
            self.launcher.kill()
            self.launcher.wait()
        for pid, _ in processes_under(self.install):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def read_output(self):
        for raw in self.launcher.stdout:
            self.lines.append(raw.decode(errors="replace").rstrip("\n"))

    def wait_for_line(self, text, timeout):
        return wait_for(lambda: any(text in line for line in self.lines), timeout,
                        "'%s' in the launcher's log:\n%s" % (text, "\n".join(self.lines)))

    def test_launch_sets_up_starts_sidecar_and_workstation_and_cleans_up(self):
        self.launcher = subprocess.Popen([os.path.join(self.install, "TolvanLauncher")], cwd=self.tmp, env=self.env,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        threading.Thread(target=self.read_output, daemon=True).start()

        self.wait_for_line("No NVIDIA GPU detected via nvidia-smi", 40)
        window = wait_for(lambda: xdotool("search", "--name", "^Tolvan - Launcher$"), 20, "the launcher window")[0]

        # "Launch Tolvan" is the first button of the row at the window's bottom.
        xdotool("mousemove", "--window", window, "86", "489", "click", "1")
        dialog = wait_for(lambda: xdotool("search", "--name", "^First-Time AI Runtime Setup$"), 20, "the first-time dialog")[0]
        xdotool("windowfocus", "--sync", dialog)
        xdotool("key", "--clearmodifiers", "Return")

        self.wait_for_line("AI Runtime setup finished successfully!", 60)
        self.assertTrue(os.path.isfile(os.path.join(self.install, "third_party/ACE-Step-1.5/.venv/bin/python")))
        self.wait_for_line("AI Sidecar online at http://127.0.0.1:%d" % self.manager_port, 60)
        self.wait_for_line("Launched Tolvan", 20)
        # The no-GPU tier reached the manager.
        self.wait_for_line("[standin] arg --vram-budget-gb=6.0", 5)
        self.wait_for_line("[standin] env ACESTEP_CONFIG_PATH=acestep-v15-turbo", 5)

        workstation = os.path.join(self.install, "Tolvan")
        pid = wait_for(lambda: [p for p, cmd in processes_under(self.install) if cmd.split(" ")[0] == workstation],
                       20, "the workstation process")[0]

        # Started without a project, the workstation asks what to open first: "Create Project" (at
        # 494 + 82, 392 + 16 in its 680 x 440 window) hands the proposed project to the main window.
        # Other test programs share the display and the window may not be ready for the first click:
        # raise it and click again, every 1.5 s, until it has handed over (it is destroyed then).
        startup = wait_for(lambda: xdotool("search", "--name", "^Tolvan - Start Project$"), 30, "the start-up window")[0]
        until = time.monotonic() + 30
        while xdotool("search", "--name", "^Tolvan - Start Project$") and time.monotonic() < until:
            xdotool("windowraise", startup)
            xdotool("mousemove", "--window", startup, "576", "408", "click", "1")
            time.sleep(1.5)
        self.assertFalse(xdotool("search", "--name", "^Tolvan - Start Project$"), "the start-up window did not hand over")

        # The launcher made the run's secret, only the user's; the sidecar answers only with it.
        secret_file = os.path.join(self.runtime, "tolvan", "sidecar-%d.secret" % self.manager_port)
        self.assertEqual(os.stat(secret_file).st_mode & 0o777, 0o600)
        with open(secret_file) as f:
            secret = f.read().strip()

        # The workstation's poller reads the memory report only after /health answered.
        def memory_polled():
            request = urllib.request.Request("http://127.0.0.1:%d/_standin/requests?path=/memory_status" % self.manager_port,
                                             headers={"Authorization": "Bearer " + secret})
            with urllib.request.urlopen(request, timeout=5) as r:
                return json.load(r)["requests"]
        wait_for(memory_polled, 60, "the workstation to see a healthy sidecar")
        self.assertTrue(os.path.exists("/proc/%d" % pid), "the workstation still runs when it is asked to quit")

        os.kill(pid, signal.SIGTERM)
        self.assertEqual(self.launcher.wait(timeout=60), 0, "\n".join(self.lines))
        self.launcher.stdout.close()
        with open(os.path.join(self.install, "logs", "tolvan.log"), errors="replace") as log:
            workstation_log = log.read()
        self.assertNotIn("already running", workstation_log)
        # The activity log, one line per entry with its time, level and category.
        self.assertRegex(workstation_log, re.compile(r"^\d\d:\d\d:\d\d \[INFO\] \[Engine\] Tolvan \S+ started$", re.M))
        self.assertRegex(workstation_log, re.compile(r"^\d\d:\d\d:\d\d \[INFO\] \[Project\] Created project folder: ", re.M))
        self.wait_for_line("Tolvan closed; stopping AI sidecar...", 5)
        self.assertFalse(listening(self.manager_port) or listening(self.api_port), "a server still listens")
        self.assertFalse(os.path.exists(secret_file), "the secret outlived its sidecar")
        wait_for(lambda: not processes_under(self.install), 10, "every process of the install to end: %s" % processes_under(self.install))


if __name__ == "__main__":
    unittest.main(verbosity=2)
