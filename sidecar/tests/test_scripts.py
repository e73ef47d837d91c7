"""The helper scripts and the launcher's road: setup, hardware profile, node scanner, server start and stop."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
import urllib.request

from standin_support import API, SCRIPTS, Server, clean_env

SCANNER = os.path.join(SCRIPTS, "scan_custom_nodes.py")
HARDWARE = os.path.join(SCRIPTS, "hardware_detect.py")
SETUP = os.path.join(SCRIPTS, "setup_ai_env.sh")


class TempTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="standin-scripts-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def write(self, relative, text):
        path = os.path.join(self.folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as handle:
            handle.write(textwrap.dedent(text))
        return path


class ScannerTest(TempTest):
    def scan(self, *args):
        run = subprocess.run([sys.executable, SCANNER] + list(args), capture_output=True, text=True, timeout=20,
                             cwd=self.folder)
        self.assertTrue(run.stdout.endswith("}\n"))
        return run.returncode, json.loads(run.stdout)

    def test_packages_are_read_without_running_them(self):
        marker = os.path.join(self.folder, "marker")
        self.write("nodes/goodpack/__init__.py", """
            from .nodes import NODE_CLASS_MAPPINGS as base
            NODE_CLASS_MAPPINGS = {**base}
            NODE_CLASS_MAPPINGS["Meter"] = MeterNode
            NODE_DISPLAY_NAME_MAPPINGS = {"GainNode": "Gain"}
            open(%r, "w").write("ran")
            """ % marker)
        self.write("nodes/goodpack/nodes.py", """
            GAIN_DEFAULT = 1.0
            class GainNode:
                CATEGORY = "audio/effects"
                RETURN_TYPES = ("AUDIO",)
                @classmethod
                def INPUT_TYPES(cls):
                    return {"required": {"audio": ("AUDIO",), "gain": ("FLOAT", {"default": GAIN_DEFAULT}),
                                         "mode": (["soft", "hard"],), "level": ("INT", {"forceInput": True})},
                            "optional": {"label": ("STRING",)}, "hidden": {"uid": ("INT",)}}
            class MeterNode:
                @classmethod
                def INPUT_TYPES(cls):
                    return make_inputs()
            NODE_CLASS_MAPPINGS = {"GainNode": GainNode}
            """)
        self.write("nodes/badpack/__init__.py", "NODE_CLASS_MAPPINGS = {\n")
        self.write("nodes/dynamic.py", """
            NODE_CLASS_MAPPINGS = {}
            for name in ["A", "B"]:
                NODE_CLASS_MAPPINGS[name] = object
            """)
        self.write("nodes/off.disabled/__init__.py", "NODE_CLASS_MAPPINGS = {'X': X}\n")
        code, result = self.scan(os.path.join(self.folder, "nodes"))
        self.assertEqual(code, 0)
        self.assertEqual(list(result), ["errors", "nodes"])
        self.assertEqual(result["nodes"][0], {
            "classType": "GainNode", "displayName": "Gain", "category": "audio/effects",
            "inputPinNames": ["audio", "level"], "widgetNames": ["gain", "mode", "label"],
            "widgetDefaults": {"gain": 1.0, "mode": "soft", "label": ""}, "outputTypes": ["AUDIO"]})
        self.assertEqual(result["nodes"][1]["classType"], "Meter")
        self.assertEqual(result["nodes"][1]["category"], "custom_nodes/goodpack")
        self.assertEqual(len(result["nodes"]), 2)
        errors = result["errors"]
        self.assertTrue(any(e.startswith("badpack/__init__.py: SyntaxError line") for e in errors), errors)
        self.assertIn("dynamic: NODE_CLASS_MAPPINGS is not static", errors)
        self.assertTrue(any("MeterNode" in e for e in errors), errors)
        self.assertFalse(os.path.exists(marker))

    def test_usage_and_empty_folder(self):
        self.assertEqual(self.scan(), (2, {"errors": ["usage: scan_custom_nodes.py <folder>"], "nodes": []}))
        os.makedirs(os.path.join(self.folder, "empty"))
        self.assertEqual(self.scan(os.path.join(self.folder, "empty")), (0, {"errors": [], "nodes": []}))


class SetupAndHardwareTest(TempTest):
    def install_root(self):
        shutil.copytree(SCRIPTS, os.path.join(self.folder, "scripts"), ignore=shutil.ignore_patterns("__pycache__"))
        return os.path.join(self.folder, "scripts", "setup_ai_env.sh")

    def run_setup(self, env=None):
        return subprocess.run(["sh", self.install_root()], cwd=self.folder, capture_output=True, text=True,
                              timeout=120, env=clean_env(env))

    def test_setup_makes_an_offline_runtime(self):
        run = self.run_setup()
        self.assertEqual(run.returncode, 0, run.stdout)
        lines = run.stdout.splitlines()
        self.assertEqual(lines[0], "[setup] Tolvan AI runtime setup (stand-in, offline)")
        self.assertIn("[setup] AI runtime ready: third_party/ACE-Step-1.5/.venv/bin/python", lines)
        python = os.path.join(self.folder, "third_party", "ACE-Step-1.5", ".venv", "bin", "python")
        self.assertTrue(os.path.isfile(python))
        self.assertFalse(os.path.exists(python.replace(".venv", ".venv.partial")))
        self.assertTrue(os.path.isdir(os.path.join(self.folder, "logs")))

    def test_setup_knobs(self):
        run = self.run_setup({"TOLVAN_STANDIN_SETUP_EXIT": "7"})
        self.assertEqual(run.returncode, 7)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "third_party")))
        shutil.rmtree(os.path.join(self.folder, "scripts"))
        run = self.run_setup({"TOLVAN_STANDIN_SETUP_NO_PYTHON": "1"})
        self.assertEqual(run.returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "third_party", "ACE-Step-1.5", ".venv")))

    def test_hardware_profile_without_nvidia_smi(self):
        profile = os.path.join(self.folder, "logs", "hardware_profile.json")
        env = clean_env({"PATH": "/usr/bin:/bin", "TOLVAN_STANDIN_HW_ISSUES": "torch too old|cuda mismatch"})
        run = subprocess.run([sys.executable, HARDWARE, "--check-installed", "--json", "--write-profile", profile],
                             capture_output=True, text=True, timeout=20, env=env)
        self.assertEqual(run.returncode, 0)
        printed = json.loads(run.stdout[run.stdout.index("{"):])
        with open(profile) as handle:
            self.assertEqual(json.load(handle), printed)
        self.assertFalse(printed["gpu"]["detected"])
        self.assertEqual(printed["recommendations"]["runtime_env"], {})
        self.assertEqual(printed["compatibility"], {"compatible": False, "issues": ["torch too old", "cuda mismatch"]})


class LauncherRoadTest(TempTest):
    def test_manager_as_the_launcher_starts_it(self):
        ace = os.path.join(self.folder, "third_party", "ACE-Step-1.5")
        os.makedirs(ace)
        env = {"ACESTEP_CONFIG_PATH": "acestep-v15-turbo", "ACESTEP_OFFLOAD_TO_CPU": "false", "PYTHONUNBUFFERED": "1",
               "ORVEX_N_CTX": "6144", "ACESTEP_EXTRA": "1", "UNRELATED_SECRET": "x"}
        secret_folder = os.path.join(self.folder, "private")
        os.mkdir(secret_folder, 0o700)
        secret_file = os.path.join(secret_folder, "launcher.secret")
        descriptor = os.open(secret_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(descriptor, b"launcher-made-secret")
        os.close(descriptor)
        server = Server(["--backend", "http://127.0.0.1:8002", "--vram-budget-gb", "6.0", "--acestep-dir", ace,
                         "--secret-file", secret_file], env=env, cwd=ace)
        server.secret = "launcher-made-secret"
        try:
            health = urllib.request.Request("http://127.0.0.1:%d/health" % server.port,
                                            headers={"Authorization": "Bearer launcher-made-secret"})
            with urllib.request.urlopen(health, timeout=1) as reply:
                self.assertIn("ok", reply.read().decode())
            self.assertFalse(os.path.exists(server.secret_file()), "a second secret beside the starter's")
            memory = server.json("GET", "/memory_status")[1]
            self.assertEqual((memory["active_checkpoint"], memory["offload_policy"]), ("acestep-v15-turbo", "gpu-resident"))
            self.assertTrue(os.path.isdir(os.path.join(ace, "outputs")))
        finally:
            code = server.stop()
        self.assertEqual(code, 0)
        lines = server.lines
        self.assertEqual(lines[1], "[standin] manager listening on http://127.0.0.1:%d" % server.port)
        self.assertIn("[standin] arg --vram-budget-gb=6.0", lines)
        env_lines = [line for line in lines if line.startswith("[standin] env ")]
        self.assertEqual(env_lines[0], "[standin] env ACESTEP_CONFIG_PATH=acestep-v15-turbo")
        self.assertIn("[standin] env ACESTEP_QUANTIZATION=<unset>", env_lines)
        self.assertEqual(env_lines[15], "[standin] env ACESTEP_EXTRA=1")
        self.assertFalse(any("UNRELATED_SECRET" in line for line in lines))
        self.assertEqual(lines[-1], "[standin] stopped")
        # The starter made the secret file and removes it.
        self.assertTrue(os.path.exists(secret_file))

    def test_api_server_health(self):
        server = Server([], script=API)
        try:
            status, body = server.json("GET", "/health")
            self.assertEqual((status, body), (200, {"status": "ok", "role": "acestep-api-standin"}))
            self.assertEqual(server.request("GET", "/other")[0], 404)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_exit_code_knob(self):
        run = subprocess.run([sys.executable, os.path.join(SCRIPTS, "acestep_ram_manager.py"), "--port", "0"],
                             capture_output=True, text=True, timeout=20, env=clean_env({"TOLVAN_STANDIN_EXIT_CODE": "5"}),
                             cwd=self.folder)
        self.assertEqual(run.returncode, 5)
        self.assertIn("[standin] env TOLVAN_STANDIN_EXIT_CODE=5", run.stdout)


if __name__ == "__main__":
    unittest.main()
