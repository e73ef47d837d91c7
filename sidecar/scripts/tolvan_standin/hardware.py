"""Hardware profile: CPU and RAM from procfs, the first NVIDIA GPU from nvidia-smi when it is on PATH."""

import argparse
import json
import os
import platform
import shutil
import subprocess
import sys
import time

SMI_QUERY = ["--query-gpu=name,memory.total,compute_cap,driver_version", "--format=csv,noheader,nounits"]


def cpu_info():
    brand, flags = "", set()
    try:
        with open("/proc/cpuinfo") as handle:
            for line in handle:
                key, _, value = line.partition(":")
                key = key.strip()
                if key == "model name" and not brand:
                    brand = value.strip()
                elif key == "flags" and not flags:
                    flags = set(value.split())
    except OSError:
        pass
    return {"brand": brand or platform.processor() or "", "logical_cpus": os.cpu_count() or 1,
            "avx2": "avx2" in flags, "avx512f": "avx512f" in flags}


def ram_gb():
    try:
        with open("/proc/meminfo") as handle:
            for line in handle:
                if line.startswith("MemTotal:"):
                    return round(int(line.split()[1]) / 1048576.0, 1)
    except (OSError, ValueError, IndexError):
        pass
    return 0.0


def gpu_info():
    absent = {"detected": False, "name": "", "vram_gb": 0.0, "count": 0,
              "detail": "No NVIDIA GPU found (nvidia-smi not available)"}
    smi = shutil.which("nvidia-smi")
    if not smi:
        return absent
    try:
        run = subprocess.run([smi] + SMI_QUERY, capture_output=True, text=True, timeout=3)
    except (OSError, subprocess.TimeoutExpired) as err:
        absent["detail"] = "No NVIDIA GPU found (nvidia-smi failed: %s)" % type(err).__name__
        return absent
    lines = [line for line in run.stdout.splitlines() if "," in line]
    if run.returncode != 0 or not lines:
        absent["detail"] = "No NVIDIA GPU found (nvidia-smi reported none)"
        return absent
    parts = [part.strip() for part in lines[0].split(",")]
    try:
        vram = round(float(parts[1]) / 1024.0, 1) if len(parts) > 1 else 0.0
    except ValueError:
        vram = 0.0
    return {"detected": True, "name": parts[0] or "NVIDIA GPU", "vram_gb": vram, "count": len(lines),
            "compute_capability": parts[2] if len(parts) > 2 else "",
            "driver_version": parts[3] if len(parts) > 3 else "", "detail": "nvidia-smi"}


def runtime_env():
    text = os.environ.get("TOLVAN_STANDIN_HW_RUNTIME_ENV", "").strip()
    if not text:
        return {}
    try:
        value = json.loads(text)
    except ValueError:
        return {}
    if not isinstance(value, dict):
        return {}
    return {str(k): v if isinstance(v, str) else json.dumps(v) for k, v in value.items()}


def profile():
    gpu = gpu_info()
    issues = [item for item in os.environ.get("TOLVAN_STANDIN_HW_ISSUES", "").split("|") if item.strip()]
    tier = "no_gpu" if not gpu["detected"] else "gpu_%dgb" % int(gpu["vram_gb"])
    return {
        "schema": 1, "tool": "tolvan-standin-hardware-detect", "ram_gb": ram_gb(), "cpu": cpu_info(), "gpu": gpu,
        "installed": {"python": platform.python_version(), "in_venv": sys.prefix != sys.base_prefix, "packages": []},
        "recommendations": {"tier": tier, "runtime_env": runtime_env()},
        "compatibility": {"compatible": not issues, "issues": issues},
    }


def write_profile(path, document):
    try:
        folder = os.path.dirname(os.path.abspath(path))
        os.makedirs(folder, exist_ok=True)
        temporary = os.path.join(folder, ".%s.%d.tmp" % (os.path.basename(path), os.getpid()))
        with open(temporary, "w") as handle:
            json.dump(document, handle, indent=2)
            handle.write("\n")
        os.replace(temporary, path)
    except OSError as err:
        sys.stderr.write("hardware_detect: cannot write profile %s: %s\n" % (path, err.strerror or err))


def summary(document):
    gpu = document["gpu"]
    lines = ["CPU: %s (%d threads, AVX2 %s)" % (document["cpu"]["brand"] or "unknown", document["cpu"]["logical_cpus"],
                                                 "yes" if document["cpu"]["avx2"] else "no"),
             "RAM: %.1f GB" % document["ram_gb"],
             "GPU: %s" % ("%s (%.1f GB)" % (gpu["name"], gpu["vram_gb"]) if gpu["detected"] else gpu["detail"]),
             "Compatible: %s" % ("yes" if document["compatibility"]["compatible"] else "no")]
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(prog="hardware_detect.py", allow_abbrev=False)
    parser.add_argument("--check-installed", action="store_true")
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--write-profile", default=None)
    options = parser.parse_args(argv)
    delay = os.environ.get("TOLVAN_STANDIN_HW_SLEEP_S", "").strip()
    if delay:
        try:
            time.sleep(max(0.0, float(delay)))
        except ValueError:
            pass
    document = profile()
    if options.write_profile:
        write_profile(options.write_profile, document)
    sys.stdout.flush()
    if options.json:
        sys.stdout.write(json.dumps(document) + "\n")
    else:
        sys.stdout.write(summary(document) + "\n")
    sys.stdout.flush()
    return 0
