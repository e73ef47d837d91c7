"""The manager server: audio tasks, graph jobs, status, cancel, result files and the test controls."""

import collections
import copy
import hashlib
import json
import os
import re
import stat
import sys
import threading
import time
from urllib.parse import parse_qs, urlsplit

from . import graph
from .httpcore import BodyError, JsonHandler, json_bytes, parse_json
from .jobs import MAX_QUEUED, Job, Worker
from .tasks import NEEDS_SOURCE, STEMS, TASK_TYPES
from .wavio import WavError, is_writer_temporary, read_wav

GRAPH_BODY_LIMIT = 8 * 1024 * 1024
BODY_LIMIT = 1024 * 1024
RING_SIZE = 1000
RING_BODY_LIMIT = 256 * 1024
FILE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]{0,127}")
RESULT_STYLES = ("url", "relative", "absolute")
FAULT_ACTIONS = ("reply", "delay", "drop", "hang", "task_fail", "task_never_finish", "result_file",
                 "result_missing", "result_no_file", "graph_fail", "graph_reply", "graph_never_finish", "progress")
ROUTES = {
    "/health": ("GET",), "/memory_status": ("GET",), "/release_task": ("POST",), "/query_result": ("POST",),
    "/graph/execute": ("POST",), "/job_progress": ("GET",), "/cancel": ("POST",),
}
DEFAULT_CHECKPOINT = "acestep-v15-xl-turbo"
DEFAULT_LM = "acestep-5Hz-lm-4B"
STRING_KEYS = ("prompt", "lyrics", "key_scale", "time_signature", "model", "instruction", "track_name")


class Invalid(Exception):
    """422 with this detail."""


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def host_memory_gb():
    try:
        with open("/proc/meminfo") as handle:
            info = {line.split(":")[0]: int(line.split()[1]) for line in handle if line.count(":") == 1}
        total = info.get("MemTotal", 0) / 1048576.0
        available = info.get("MemAvailable", info.get("MemFree", 0)) / 1048576.0
        return total - available, total
    except (OSError, ValueError, IndexError):
        return 0.0, 0.0


def readable_file(path):
    """True for a regular file this process can open for reading. A file that exists but may not be read
    answers like a missing one, so a client learns nothing about files it could not read itself."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return False
    try:
        return stat.S_ISREG(os.fstat(descriptor).st_mode)
    finally:
        os.close(descriptor)


def truthy_offload(value):
    return value is None or value.strip().lower() in ("true", "1", "yes")


class ManagerApp:
    def __init__(self, options, output_dir, temporary_output):
        self.options = options
        self.output_dir = os.path.realpath(output_dir)
        self.temporary_output = temporary_output
        self.acestep_dir = os.path.realpath(options.acestep_dir)
        self.started = time.monotonic()
        self.startup_settings = {"task_seconds": options.task_seconds, "result_style": options.result_style,
                                 "vram_total_gb": options.vram_total_gb, "faults": [], "require_secret": True}
        self.settings = copy.deepcopy(self.startup_settings)
        self.lock = threading.RLock()
        self.written = set()
        self.temps = set()
        self.ring = collections.deque(maxlen=RING_SIZE)
        self.ring_seq = 0
        self.cancel_epoch = 0
        self.release_hangs = threading.Event()
        self.stopping = threading.Event()
        self.last_model = None
        self.last_lm = None
        self.worker = Worker(self)
        remove_stale_temporaries(self.output_dir)

    # -- files ------------------------------------------------------------------------------------------------------

    def file_text(self, name):
        style = self.settings["result_style"]
        path = os.path.join(self.output_dir, name)
        if style == "absolute":
            return path
        if style == "relative":
            return os.path.relpath(path, self.acestep_dir).replace(os.sep, "/")
        return "/files/" + name

    def register_file(self, name):
        with self.lock:
            self.written.add(name)

    def forget_files(self, names):
        for name in names:
            with self.lock:
                known = name in self.written
                self.written.discard(name)
            if known:
                self.remove_file(os.path.join(self.output_dir, name))

    def remove_file(self, path):
        try:
            os.unlink(path)
        except OSError:
            pass

    def track_temp(self, writer):
        with self.lock:
            self.temps.add(writer)

    def untrack_temp(self, writer):
        with self.lock:
            self.temps.discard(writer)

    def served_path(self, name):
        """Full path of a result file that may be served, else None."""
        if not FILE_NAME.fullmatch(name) or ".." in name:
            return None
        with self.lock:
            if name not in self.written:
                return None
        path = os.path.join(self.output_dir, name)
        try:
            info = os.lstat(path)
        except OSError:
            return None
        if not stat.S_ISREG(info.st_mode) or os.path.dirname(os.path.realpath(path)) != self.output_dir:
            return None
        return path

    # -- logging ----------------------------------------------------------------------------------------------------

    def say(self, text):
        sys.stdout.write("[standin] %s\n" % text)
        sys.stdout.flush()

    def log_job_start(self, job):
        self.say("job %s start kind=%s engine=%s length=%.2fs seed=%d" % (job.id, job.kind, job.engine,
                                                                          job.length_s, job.seed))

    def log_job_end(self, job):
        elapsed = int((time.monotonic() - (job.started or time.monotonic())) * 1000)
        self.say("job %s end outcome=%s ms=%d" % (job.id, job.state, elapsed))

    def record(self, entry):
        with self.lock:
            self.ring_seq += 1
            entry["seq"] = self.ring_seq
            self.ring.append(entry)

    # -- faults -----------------------------------------------------------------------------------------------------

    def take_fault(self, path):
        with self.lock:
            for fault in self.settings["faults"]:
                on = fault.get("on", "")
                if on == path or (on.endswith("*") and path.startswith(on[:-1])):
                    count = fault.get("count", 1)
                    if isinstance(count, (int, float)) and count > 0:
                        fault["count"] = count - 1
                        if fault["count"] <= 0:
                            self.settings["faults"].remove(fault)
                    fault["_uses"] = fault.get("_uses", 0) + 1
                    return fault
        return None

    def secret_required(self):
        """False only after the test controls turned it off, to stand for a sidecar that ignores tokens."""
        with self.lock:
            return self.settings["require_secret"]

    # -- status -----------------------------------------------------------------------------------------------------

    def memory_status(self):
        running = self.worker.running
        total = float(self.settings["vram_total_gb"])
        used = 0.0
        engine = "idle"
        if running is not None and running.active:
            engine = running.engine
            figure = {"orvex": 3.0, "sam_audio": 2.5}.get(engine)
            if figure is None:
                figure = 9.5 if "-xl-" in running.model else 4.5
            used = min(total, figure)
        ram_used, ram_total = host_memory_gb()
        checkpoint = self.last_model or os.environ.get("ACESTEP_CONFIG_PATH") or DEFAULT_CHECKPOINT
        lm = self.last_lm or os.environ.get("ACESTEP_LM_MODEL_PATH") or DEFAULT_LM
        return {
            "gpu_name": "Stand-in GPU" if total > 0 else "No NVIDIA GPU (stand-in)",
            "vram_used_gb": round(used, 2), "vram_total_gb": round(total, 2),
            "ram_used_gb": round(ram_used, 2), "ram_total_gb": round(ram_total, 2),
            "active_engine": engine, "active_checkpoint": checkpoint, "active_lm": lm,
            "offload_policy": "stage-by-stage-cpu-ram" if truthy_offload(os.environ.get("ACESTEP_OFFLOAD_TO_CPU"))
            else "gpu-resident",
        }

    def health(self):
        return {"status": "ok", "role": "manager", "service": "tolvan-sidecar-standin",
                "engines": ["acestep", "orvex", "sam_audio"], "busy": self.worker.busy(),
                "backend": self.options.backend, "vram_budget_gb": self.options.vram_budget_gb}

    # -- audio task validation --------------------------------------------------------------------------------------

    def validate_task(self, body):
        """Normalised request, digest and decoded inputs; Invalid with the first failure."""
        if not isinstance(body, dict):
            raise Invalid("body: must be a JSON object")
        kind = body.get("task_type", "text2music")
        if kind not in TASK_TYPES:
            raise Invalid("task_type: must be one of %s" % ", ".join(TASK_TYPES))
        duration = body.get("audio_duration", 30.0)
        if not is_number(duration) or not 0.25 <= duration <= 600:
            raise Invalid("audio_duration: must be a number from 0.25 to 600")
        if body.get("audio_format", "wav") != "wav":
            raise Invalid("audio_format: must be \"wav\"")
        bpm = body.get("bpm", 120)
        if not is_number(bpm) or not 0 < bpm <= 999:
            raise Invalid("bpm: must be a number above 0 and at most 999")
        seed = body.get("seed", 0)
        if not is_number(seed) or seed != int(seed):
            raise Invalid("seed: must be an integer")
        for key in STRING_KEYS:
            if key in body and not isinstance(body[key], str):
                raise Invalid("%s: must be a string" % key)
        for key in ("src_audio_path", "reference_audio_path", "lora_path"):
            if key in body and not isinstance(body[key], str):
                raise Invalid("%s: must be a string" % key)
        if kind in NEEDS_SOURCE and not body.get("src_audio_path"):
            raise Invalid("%s needs src_audio_path" % kind)
        inputs = {}
        for key in ("src_audio_path", "reference_audio_path"):
            path = body.get(key)
            if path:
                try:
                    blob, audio = read_wav(path)
                except WavError as err:
                    raise Invalid("cannot read %s: %s" % (key, err))
                if audio.frames == 0:
                    raise Invalid("cannot read %s: no audio frames" % key)
                inputs[key] = (hashlib.sha256(blob).hexdigest(), audio)
        lora = body.get("lora_path", "")
        if lora and not readable_file(lora):
            raise Invalid("LoRA file not found: %s" % lora)
        lora_scale = body.get("lora_scale", 1.0)
        if not is_number(lora_scale):
            raise Invalid("lora_scale: must be a number")
        numbers = {}
        for key, default in (("repainting_start", 0.0), ("repainting_end", -1.0)):
            value = body.get(key, default if kind != "repaint" else None)
            if not is_number(value):
                raise Invalid("%s: must be a number" % key)
            numbers[key] = float(value)
        strength = body.get("audio_cover_strength", 0.7)
        if not is_number(strength):
            raise Invalid("audio_cover_strength: must be a number")
        track = body.get("track_name", "")
        model = body.get("model", DEFAULT_CHECKPOINT) or DEFAULT_CHECKPOINT
        if kind == "lego":
            track = (track or "guitar").strip().lower()
            if track not in STEMS:
                raise Invalid("track_name: must be one of %s" % " ".join(STEMS))
            if "base" not in model.lower():
                raise Invalid("model: lego needs a base model")
        request = {
            "task_type": kind, "prompt": body.get("prompt", ""), "lyrics": body.get("lyrics", ""),
            "bpm": float(bpm), "key_scale": body.get("key_scale", "C major"),
            "time_signature": body.get("time_signature", "4"), "audio_duration": float(duration),
            "seed": int(seed), "audio_cover_strength": max(0.0, min(1.0, float(strength))),
            "repainting_start": numbers["repainting_start"], "repainting_end": numbers["repainting_end"],
            "track_name": track, "instruction": body.get("instruction", ""), "lora_path": lora,
            "lora_scale": float(lora_scale),
        }
        keyed = dict(request)
        for key, (digest, _audio) in inputs.items():
            keyed[key + "_sha256"] = digest
        digest = hashlib.sha256(json.dumps(keyed, sort_keys=True, separators=(",", ":")).encode()).digest()
        return request, digest, model, {key: audio for key, (_d, audio) in inputs.items()}

    def release_task(self, body, fault, epoch):
        request, digest, model, inputs = self.validate_task(body)
        if self.worker.queued_count() >= MAX_QUEUED:
            return 503, {"detail": "queue full"}
        with self.lock:
            self.last_model = model
            if isinstance(body.get("lm_model_path"), str) and body["lm_model_path"]:
                self.last_lm = body["lm_model_path"]
            born_cancelled = epoch != self.cancel_epoch
        job = Job(self.worker.next_id("ts", digest.hex()), "task", digest.hex(), "acestep")
        job.model = model
        job.seed = request["seed"]
        job.length_s = request["audio_duration"]
        job.fault = fault if fault and fault.get("do") in ("task_fail", "task_never_finish", "result_file",
                                                            "result_missing", "result_no_file") else None
        job.payload = {"request": request, "digest": digest, "source": inputs.get("src_audio_path"),
                       "reference": inputs.get("reference_audio_path")}
        self.worker.submit(job, born_cancelled=born_cancelled)
        return 200, {"data": {"task_id": job.id}}

    def query_result(self, body):
        if not isinstance(body, dict) or not isinstance(body.get("task_id_list"), list) or not all(
                isinstance(item, str) for item in body["task_id_list"]):
            raise Invalid("task_id_list: must be an array of task id strings")
        entries = []
        for task_id in body["task_id_list"]:
            job = self.worker.get(task_id)
            if job is None or job.kind != "task":
                entries.append({"task_id": task_id, "status": 2, "progress": 0.0, "progress_text": "Failed",
                                "error": "Unknown task id: %s" % task_id, "result": ""})
                continue
            with self.worker.lock:
                status = {"succeeded": 1, "failed": 2, "cancelled": 2}.get(job.state, 0)
                entries.append({"task_id": task_id, "status": status, "progress": round(job.progress, 4),
                                "progress_text": job.progress_text, "error": job.error,
                                "result": job.result if status == 1 else ""})
                if job.fault and job.state == "failed":
                    entries[-1]["result"] = job.result
        return {"data": entries}

    # -- graphs -----------------------------------------------------------------------------------------------------

    def graph_execute(self, body, fault):
        if not isinstance(body, dict) or not isinstance(body.get("prompt"), dict):
            return 422, {"ok": False, "error": "prompt must be an object", "detail": "prompt must be an object"}
        if fault and fault.get("do") == "graph_fail":
            reply = {"ok": False, "active_engine": str(body.get("target_engine", "") or "")}
            for key in ("error", "detail"):
                if key in fault:
                    reply[key] = fault[key]
            return 200, reply
        try:
            plan = graph.make_plan(body, self.output_dir)
        except graph.GraphError as err:
            return 200, {"ok": False, "active_engine": err.engine, "error": str(err)}
        if self.worker.queued_count() >= MAX_QUEUED:
            return 503, {"ok": False, "active_engine": plan.engine, "error": "queue full", "detail": "queue full"}
        job = Job(self.worker.next_id("g", ""), "graph", "", plan.engine)
        job.payload = plan
        job.fault = fault if fault and fault.get("do") == "graph_never_finish" else None
        self.worker.submit(job)
        job.finished.wait()
        with self.worker.lock:
            if job.shutdown:
                return 200, {"ok": False, "active_engine": plan.engine, "error": "Sidecar shutting down"}
            if job.state == "cancelled":
                return 200, {"ok": False, "active_engine": plan.engine, "error": "Cancelled"}
            if job.state == "failed":
                return 200, {"ok": False, "active_engine": plan.engine, "error": job.error}
            return 200, {"ok": True, "active_engine": plan.engine, "outputs": job.outputs, "job_id": job.id}

    def job_progress(self, fault):
        if fault and fault.get("do") == "progress":
            values = fault.get("values") or [0.0]
            index = min(fault.get("_uses", 1) - 1, len(values) - 1)
            return {"active": True, "progress": values[index], "stage": str(fault.get("stage", ""))}
        job = self.worker.current_graph()
        if job is None:
            return {"active": False, "progress": 0.0, "stage": "idle"}
        with self.worker.lock:
            return {"active": True, "progress": round(min(0.99, job.progress), 4), "stage": job.stage}

    def cancel(self, body):
        if not isinstance(body, dict):
            raise Invalid("body: must be a JSON object")
        task_id = body.get("task_id")
        if task_id is not None and not isinstance(task_id, str):
            raise Invalid("task_id: must be a string")
        if task_id:
            return {"ok": True, "cancelled": self.worker.cancel(task_id)}
        with self.lock:
            self.cancel_epoch += 1
        return {"ok": True, "cancelled": self.worker.cancel()}

    # -- test controls ----------------------------------------------------------------------------------------------

    def apply_config(self, body):
        if not isinstance(body, dict):
            raise Invalid("body: must be a JSON object")
        changes = {}
        if "task_seconds" in body:
            if not is_number(body["task_seconds"]) or body["task_seconds"] < 0:
                raise Invalid("task_seconds: must be a number >= 0")
            changes["task_seconds"] = float(body["task_seconds"])
        if "result_style" in body:
            if body["result_style"] not in RESULT_STYLES:
                raise Invalid("result_style: must be url, relative or absolute")
            if body["result_style"] == "relative" and not self.output_inside_acestep():
                raise Invalid("result_style: relative needs the output folder inside the ACE-Step dir")
            changes["result_style"] = body["result_style"]
        if "vram_total_gb" in body:
            if not is_number(body["vram_total_gb"]) or body["vram_total_gb"] < 0:
                raise Invalid("vram_total_gb: must be a number >= 0")
            changes["vram_total_gb"] = float(body["vram_total_gb"])
        if "require_secret" in body:
            if not isinstance(body["require_secret"], bool):
                raise Invalid("require_secret: must be true or false")
            changes["require_secret"] = body["require_secret"]
        if "faults" in body:
            faults = body["faults"]
            if not isinstance(faults, list) or not all(
                    isinstance(f, dict) and isinstance(f.get("on"), str) and f.get("do") in FAULT_ACTIONS
                    for f in faults):
                raise Invalid("faults: must be an array of {\"on\": path, \"do\": action}")
            faults = copy.deepcopy(faults)
            for fault in faults:
                if fault["do"] == "progress" and "count" not in fault:
                    fault["count"] = len(fault.get("values") or [0.0])
            changes["faults"] = faults
        with self.lock:
            self.settings.update(changes)
        return self.config_view()

    def config_view(self):
        with self.lock:
            faults = [{k: v for k, v in f.items() if not k.startswith("_")} for f in self.settings["faults"]]
            return {"task_seconds": self.settings["task_seconds"], "result_style": self.settings["result_style"],
                    "vram_total_gb": self.settings["vram_total_gb"], "faults": faults,
                    "require_secret": self.settings["require_secret"]}

    def output_inside_acestep(self):
        return os.path.commonpath([self.output_dir, self.acestep_dir]) == self.acestep_dir

    def reset(self):
        self.worker.clear()
        with self.lock:
            self.cancel_epoch += 1
            self.settings = copy.deepcopy(self.startup_settings)
            self.ring.clear()
            self.last_model = None
            self.last_lm = None
            self.release_hangs.set()
            self.release_hangs = threading.Event()

    def requests_view(self, query):
        params = parse_qs(query)
        try:
            since = int(params.get("since", ["0"])[0])
        except ValueError:
            raise Invalid("since: must be an integer")
        path = params.get("path", [None])[0]
        with self.lock:
            items = [dict(entry) for entry in self.ring if entry["seq"] >= since and (path is None or entry["path"] == path)]
            return {"next": self.ring_seq + 1, "requests": items}

    # -- shutdown ---------------------------------------------------------------------------------------------------

    def shutdown(self):
        self.stopping.set()
        self.release_hangs.set()
        self.worker.stop(2.0)
        with self.lock:
            temps = list(self.temps)
        for writer in temps:
            writer.discard()


def remove_stale_temporaries(folder):
    """Removes the temporary result files a killed run of ours left in its output folder."""
    try:
        names = os.listdir(folder)
    except OSError:
        return
    for name in names:
        path = os.path.join(folder, name)
        try:
            if is_writer_temporary(name) and stat.S_ISREG(os.lstat(path).st_mode):
                os.unlink(path)
        except OSError:
            pass


def mask_authorization(value):
    token = value.split(" ", 1)[1] if " " in value else value
    return "Bearer sha256:%s" % hashlib.sha256(token.encode("utf-8", "replace")).hexdigest()[:12]


class ManagerHandler(JsonHandler):
    def body_limit(self, path):
        return GRAPH_BODY_LIMIT if path == "/graph/execute" else BODY_LIMIT

    def dispatch(self, method):
        app = self.server.app
        self.arrived = time.monotonic()
        self.reply_status = 0
        self.oversize = False
        parts = urlsplit(self.path)
        path, query = parts.path, parts.query
        if path.startswith("/_standin/"):
            if app.options.test_controls:
                self.test_control(method, path, query)
            else:
                self.not_found()
            return
        entry = {"ms": int((self.arrived - app.started) * 1000), "method": method, "path": path, "query": query,
                 "headers": [[k, mask_authorization(v) if k.lower() == "authorization" else v]
                             for k, v in self.headers.items()],
                 "body_raw": "", "body": None}
        try:
            self.handle_request(app, method, path, entry)
        finally:
            entry["status"] = self.reply_status
            entry["reply_ms"] = int((time.monotonic() - self.arrived) * 1000)
            app.record(entry)
            if app.options.verbose:
                app.say("%s %s %d %dms" % (method, path, self.reply_status, entry["reply_ms"]))
            if self.oversize:
                self.finish_oversize()

    def handle_request(self, app, method, path, entry):
        allowed = ROUTES.get(path)
        if allowed is None and not path.startswith("/files/"):
            self.not_found()
            return
        if path.startswith("/files/"):
            allowed = ("GET",)
        if method not in allowed:
            self.method_not_allowed(allowed)
            return
        body = None
        epoch = app.cancel_epoch
        if method == "POST":
            try:
                raw = self.read_body(self.body_limit(path), empty_ok=False)
            except BodyError as err:
                self.send_error_json(path, err.status, err.detail)
                return
            entry["body_raw"] = raw[:RING_BODY_LIMIT].decode("utf-8", "replace")
            if not raw and path == "/cancel":
                body = {}
            else:
                try:
                    body = parse_json(raw)
                except BodyError as err:
                    self.send_error_json(path, err.status, err.detail)
                    return
            if len(raw) <= RING_BODY_LIMIT:
                entry["body"] = body
        fault = app.take_fault(path)
        if fault is not None and self.apply_transport_fault(app, fault):
            return
        try:
            self.route(app, path, body, fault, epoch)
        except Invalid as err:
            self.send_error_json(path, 422, str(err))

    def send_error_json(self, path, status, detail):
        if path == "/graph/execute":
            self.send_json(status, {"ok": False, "error": detail, "detail": detail})
        else:
            self.send_json(status, {"detail": detail})

    def apply_transport_fault(self, app, fault):
        """Handles reply/delay/drop/hang faults; True when the request is done with."""
        action = fault.get("do")
        if action == "reply":
            status = fault.get("status", 200)
            if "raw" in fault:
                payload = str(fault["raw"]).encode("utf-8")
            else:
                payload = json_bytes(fault.get("json"))
            headers = [(str(name), str(value)) for name, value in fault.get("headers", [])]
            self.send_bytes(int(status), payload, extra=headers)
            return True
        if action == "delay":
            app.stopping.wait(max(0, fault.get("ms", 0)) / 1000.0)
            return False
        if action in ("drop", "hang"):
            if action == "hang":
                ms = fault.get("ms", 0)
                app.release_hangs.wait(ms / 1000.0 if ms else None)
            self.close_connection = True
            self.reply_status = 0
            return True
        return False

    def route(self, app, path, body, fault, epoch):
        if path == "/health":
            if os.environ.get("TOLVAN_STANDIN_HEALTH_HANG") == "1":
                app.stopping.wait()
                self.close_connection = True
                return
            self.send_json(200, app.health())
        elif path == "/memory_status":
            self.send_json(200, app.memory_status())
        elif path == "/release_task":
            status, reply = app.release_task(body, fault, epoch)
            self.send_json(status, reply)
        elif path == "/query_result":
            self.send_json(200, app.query_result(body))
        elif path == "/graph/execute":
            if fault and fault.get("do") == "graph_reply":
                payload = str(fault["raw"]).encode("utf-8") if "raw" in fault else json_bytes(fault.get("json"))
                self.send_bytes(200, payload)
                return
            status, reply = app.graph_execute(body, fault)
            self.send_json(status, reply)
        elif path == "/job_progress":
            self.send_json(200, app.job_progress(fault))
        elif path == "/cancel":
            self.send_json(200, app.cancel(body))
        elif path.startswith("/files/"):
            self.serve_file(app, path[len("/files/"):])

    def serve_file(self, app, name):
        full = app.served_path(name) if "%" not in name and "/" not in name and "\\" not in name else None
        handle = None
        if full is not None:
            try:
                handle = open(full, "rb")
                size = os.fstat(handle.fileno()).st_size
            except OSError:
                handle = None
        if handle is None:
            self.not_found()
            return
        with handle:
            self.send_response(200)
            self.send_header("Content-Type", "audio/wav")
            self.send_header("Content-Length", str(size))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            try:
                left = size
                while left > 0:
                    block = handle.read(min(65536, left))
                    if not block:
                        break
                    self.wfile.write(block)
                    left -= len(block)
            except OSError:
                pass

    def test_control(self, method, path, query):
        app = self.server.app
        body = {}
        if method == "POST":
            try:
                raw = self.read_body(BODY_LIMIT, empty_ok=True)
                body = parse_json(raw) if raw else {}
            except BodyError as err:
                self.send_json(err.status, {"detail": err.detail})
                return
        routes = {
            ("GET", "/_standin/requests"): lambda: app.requests_view(query),
            ("POST", "/_standin/requests/clear"): lambda: self._cleared(app),
            ("GET", "/_standin/config"): app.config_view,
            ("POST", "/_standin/config"): lambda: app.apply_config(body),
            ("GET", "/_standin/tasks"): lambda: {"tasks": app.worker.all_summaries()},
            ("POST", "/_standin/reset"): lambda: (app.reset(), {"ok": True})[1],
        }
        handler = routes.get((method, path))
        if handler is None:
            methods = [m for (m, p) in routes if p == path]
            if methods:
                self.method_not_allowed(methods)
            else:
                self.not_found()
            return
        try:
            self.send_json(200, handler())
        except Invalid as err:
            self.send_json(422, {"detail": str(err)})

    @staticmethod
    def _cleared(app):
        with app.lock:
            app.ring.clear()
        return {"ok": True}
