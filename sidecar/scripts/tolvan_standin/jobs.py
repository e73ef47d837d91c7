"""Job records, the single FIFO worker ("one GPU") and the work each kind of job does."""

import collections
import hashlib
import json
import os
import sys
import threading
import time
import traceback

from . import orvex
from .folders import FolderError, make_folder
from .music import SAMPLE_RATE
from .sam import Separator
from .tasks import TaskError, TaskRenderer
from .wavio import FloatWavWriter

MAX_QUEUED = 64
KEPT_TASKS = 64
SLICE_S = 0.05


class Cancelled(Exception):
    pass


class Job:
    def __init__(self, job_id, kind, digest_hex, engine):
        self.id = job_id
        self.kind = kind            # "task" or "graph"
        self.digest = digest_hex
        self.engine = engine        # acestep, orvex, sam_audio
        self.state = "queued"       # queued, running, succeeded, failed, cancelled
        self.progress = 0.0
        self.progress_text = "Queued"
        self.stage = "Queued"
        self.error = ""
        self.result = ""
        self.file_name = ""
        self.files = []             # every file this job put under a final name
        self.cancel_event = threading.Event()
        self.finished = threading.Event()
        self.shutdown = False
        self.fault = None
        self.payload = None
        self.outputs = None
        self.started = None
        self.model = ""
        self.length_s = 0.0
        self.seed = 0

    @property
    def active(self):
        return self.state in ("queued", "running")

    def summary(self):
        return {"id": self.id, "kind": self.kind, "engine": self.engine, "state": self.state,
                "digest": self.digest, "file": self.file_name, "files": list(self.files),
                "progress": round(self.progress, 4), "progress_text": self.progress_text, "error": self.error}


class Worker:
    """Runs jobs one at a time, oldest first, and keeps the latest task results."""

    def __init__(self, app):
        self.app = app
        self.lock = threading.RLock()
        self.wake = threading.Condition(self.lock)
        self.queue = collections.deque()
        self.jobs = collections.OrderedDict()
        self.running = None
        self.stopping = False
        self.counter = 0
        self.thread = threading.Thread(target=self._loop, name="standin-worker", daemon=True)
        self.thread.start()

    # -- bookkeeping ------------------------------------------------------------------------------------------------

    def next_id(self, prefix, digest_hex):
        with self.lock:
            self.counter += 1
            if prefix == "ts":
                return "ts-%06d-%s" % (self.counter, digest_hex[:8])
            return "g-%06d" % self.counter

    def queued_count(self):
        with self.lock:
            return sum(1 for job in self.jobs.values() if job.active)

    def submit(self, job, born_cancelled=False):
        with self.lock:
            self.jobs[job.id] = job
            if born_cancelled:
                self._mark_cancelled(job)
            else:
                self.queue.append(job)
                self.wake.notify_all()
            self._trim()
        return job

    def _trim(self):
        tasks = [job for job in self.jobs.values() if job.kind == "task"]
        for job in tasks[:max(0, len(tasks) - KEPT_TASKS)]:
            if not job.active:
                self.app.forget_files(job.files)
                del self.jobs[job.id]
        graphs = [job for job in self.jobs.values() if job.kind == "graph"]
        for job in graphs[:max(0, len(graphs) - KEPT_TASKS)]:
            if not job.active:
                del self.jobs[job.id]

    def get(self, job_id):
        with self.lock:
            return self.jobs.get(job_id)

    def busy(self):
        with self.lock:
            return any(job.active for job in self.jobs.values())

    def current_graph(self):
        with self.lock:
            for job in self.jobs.values():
                if job.kind == "graph" and job.active:
                    return job
        return None

    def _mark_cancelled(self, job):
        job.cancel_event.set()
        job.state = "cancelled"
        job.progress_text = "Cancelled"
        job.error = "Cancelled"
        job.result = ""
        job.finished.set()

    def cancel(self, job_id=None):
        """Cancels one job or, without an id, every queued or running job; returns how many."""
        with self.lock:
            targets = [self.jobs[job_id]] if job_id in self.jobs else [] if job_id is not None \
                else list(self.jobs.values())
            count = 0
            for job in targets:
                if job.active:
                    self._mark_cancelled(job)
                    count += 1
            self.queue = collections.deque(job for job in self.queue if job.active)
            return count

    def clear(self):
        with self.lock:
            self.cancel()
            for job in self.jobs.values():
                if job.kind == "task":
                    self.app.forget_files(job.files)
            self.jobs.clear()

    def stop(self, timeout):
        with self.lock:
            self.stopping = True
            for job in self.jobs.values():
                if job.active:
                    job.shutdown = True
                    self._mark_cancelled(job)
            self.wake.notify_all()
        self.thread.join(timeout)

    def all_summaries(self):
        with self.lock:
            return [job.summary() for job in self.jobs.values()]

    # -- loop -------------------------------------------------------------------------------------------------------

    def _loop(self):
        while True:
            with self.lock:
                while not self.queue and not self.stopping:
                    self.wake.wait()
                if self.stopping:
                    return
                job = self.queue.popleft()
                if not job.active:
                    continue
                job.state = "running"
                job.started = time.monotonic()
                self.running = job
            self.app.log_job_start(job)
            try:
                if job.kind == "task":
                    self._run_task(job)
                else:
                    self._run_graph(job)
            except Cancelled:
                pass
            except Exception as err:  # a fault in one job must not stop the worker
                traceback.print_exc(file=sys.stderr)
                self._finish(job, failed="internal error: %s" % err)
            finally:
                with self.lock:
                    self.running = None
                self.app.log_job_end(job)

    # -- timing -----------------------------------------------------------------------------------------------------

    def _check(self, job):
        if job.cancel_event.is_set():
            raise Cancelled()

    def _fraction(self, job):
        seconds = self.app.settings["task_seconds"]
        if seconds <= 0:
            return 0.99
        return min(0.99, (time.monotonic() - job.started) / seconds)

    def _tick(self, job, texts):
        time.sleep(0)
        fraction = self._fraction(job)
        with self.lock:
            if job.active:
                job.progress = max(job.progress, fraction)
                texts(job, job.progress)

    def _wait_out(self, job, texts, forever=False):
        """Lets the simulated run time pass in 50 ms slices that watch the cancel flag."""
        while True:
            self._check(job)
            self._tick(job, texts)
            seconds = self.app.settings["task_seconds"]
            elapsed = time.monotonic() - job.started
            if not forever and elapsed >= seconds:
                return
            job.cancel_event.wait(SLICE_S if forever else min(SLICE_S, max(0.0, seconds - elapsed)))

    def _finish(self, job, failed=None, discard=()):
        """Publishes a job's end unless it was cancelled meanwhile, in which case its files go."""
        with self.lock:
            if not job.active:
                for path in discard:
                    self.app.remove_file(path)
                return False
            if failed is not None:
                job.state = "failed"
                job.progress_text = "Failed"
                job.error = failed
                job.result = ""
            else:
                job.state = "succeeded"
                job.progress = 1.0
                job.progress_text = "Done"
            job.finished.set()
            return True

    # -- audio tasks ------------------------------------------------------------------------------------------------

    @staticmethod
    def _task_texts(job, fraction):
        job.progress_text = ("Loading %s" % job.model) if fraction < 0.1 else "Synthesizing %d%%" % int(fraction * 100)

    def _run_task(self, job):
        fault = job.fault or {}
        action = fault.get("do")
        if action == "task_never_finish":
            def stuck(stuck_job, _fraction):
                stuck_job.progress = 0.99
                stuck_job.progress_text = "Synthesizing 99%"
            self._wait_out(job, stuck, forever=True)
            return
        if action in ("task_fail", "result_file", "result_missing", "result_no_file"):
            self._wait_out(job, self._task_texts)
            self._fault_result(job, fault)
            return
        payload = job.payload
        try:
            renderer = TaskRenderer(payload["request"], payload["digest"], payload["source"],
                                    payload["reference"]).prepare()
        except TaskError as err:
            self._wait_out(job, self._task_texts)
            self._finish(job, failed=str(err))
            return
        folder = self.app.output_dir
        writer = FloatWavWriter(folder, SAMPLE_RATE, 2, renderer.total, tag=job.id)
        self.app.track_temp(writer)
        try:
            for _lo, block in renderer.blocks():
                self._check(job)
                writer.write_block(block)
                self._tick(job, self._task_texts)
            self._wait_out(job, self._task_texts)
            with self.lock:
                job.progress_text = "Decoding"
            name = job.id + ".wav"
            path = writer.commit_replace(os.path.join(folder, name))
        except BaseException:
            writer.discard()
            raise
        finally:
            self.app.untrack_temp(writer)
        self.app.register_file(name)
        request = payload["request"]
        entry = {"file": self.app.file_text(name), "sample_rate": SAMPLE_RATE, "channels": 2,
                 "frames": renderer.total, "duration": round(renderer.total / SAMPLE_RATE, 6),
                 "seed": request["seed"], "task_type": request["task_type"], "model": job.model}
        with self.lock:
            job.files.append(name)
            job.file_name = name
            job.result = json.dumps([entry], separators=(",", ":"))
        if not self._finish(job, discard=[path]):
            self.app.forget_files([name])

    def _fault_result(self, job, fault):
        action = fault["do"]
        with self.lock:
            if not job.active:
                return
            if action == "task_fail":
                job.state = "failed"
                job.error = str(fault.get("error", ""))
                job.progress_text = str(fault.get("progress_text", ""))
                job.result = str(fault.get("result", ""))
                job.finished.set()
                return
            if action == "result_file":
                text = str(fault.get("text", ""))
            elif action == "result_missing":
                text = self.app.file_text(job.id + ".wav")
            else:
                text = None
            job.result = str(fault.get("result", "")) if text is None else json.dumps(
                [{"file": text, "sample_rate": SAMPLE_RATE, "channels": 2}], separators=(",", ":"))
            job.state = "succeeded"
            job.progress = 1.0
            job.progress_text = "Done"
            job.finished.set()

    # -- graph jobs -------------------------------------------------------------------------------------------------

    def _run_graph(self, job):
        plan = job.payload
        fault = job.fault or {}
        if fault.get("do") == "graph_never_finish":
            self._wait_out(job, self._graph_texts(plan), forever=True)
            return
        if plan.engine == "orvex":
            self._run_orvex(job, plan)
        else:
            self._run_sam(job, plan)

    def _graph_texts(self, plan):
        if plan.engine == "orvex":
            loading = "Orvex: loading %s" % (plan.gguf_name or os.environ.get("ORVEX_HF_FILE", "") or "model")

            def texts(job, fraction):
                job.stage = loading if fraction < 0.15 else (
                    "Orvex: quantising notes" if fraction >= 0.9 else "Orvex: sampling %d%%" % int(fraction * 100))
            return texts

        def sam_texts(job, fraction):
            job.stage = plan.stage_label if fraction < 0.15 else (
                "SAM Audio: writing stems" if fraction >= 0.9 else "SAM Audio: separating %d%%" % int(fraction * 100))
        return sam_texts

    def _run_orvex(self, job, plan):
        texts = self._graph_texts(plan)
        self._tick(job, texts)
        outputs = {}
        for out_id, prefix, spec in plan.midi:
            notes = orvex.run(spec)
            outputs[out_id] = {"output_kind": "midi", "track_name_prefix": prefix, "data": {"notes": notes}}
        self._wait_out(job, texts)
        with self.lock:
            job.outputs = outputs
        self._finish(job)

    def _run_sam(self, job, plan):
        texts = self._graph_texts(plan)
        outputs, written = {}, []
        try:
            for sam_id, settings in plan.sam:
                outputs[sam_id] = self._separate(job, settings, texts, written)
            self._wait_out(job, texts)
        except FolderError as err:
            for path in written:
                self.app.remove_file(path)
            self._finish(job, failed="output_dir: %s" % err)
            return
        except BaseException:
            for path in written:
                self.app.remove_file(path)
            raise
        with self.lock:
            job.outputs = outputs
            job.files.extend(written)
        self._finish(job, discard=written)

    def _separate(self, job, settings, texts, written):
        audio = settings["audio"]
        separator = Separator(audio, settings["prompt"], settings["spans"])
        digest = hashlib.sha256(json.dumps({
            "source": hashlib.sha256(settings["source_bytes"]).hexdigest(), "prompt": settings["prompt"],
            "mode": settings["mode"], "spans": settings["spans"]}, sort_keys=True).encode()).hexdigest()[:12]
        folder = settings["output_dir"]
        make_folder(folder)
        mode = settings["mode"]
        writers = [None, None]
        if mode in ("both", "target"):
            writers[0] = FloatWavWriter(folder, audio.rate, audio.channel_count, audio.frames, tag="t")
        if mode in ("both", "residual"):
            writers[1] = FloatWavWriter(folder, audio.rate, audio.channel_count, audio.frames, tag="r")
        live = [w for w in writers if w]
        for writer in live:
            self.app.track_temp(writer)
        try:
            for _lo, targets, residuals in separator.blocks():
                self._check(job)
                if writers[0]:
                    writers[0].write_block(targets)
                if writers[1]:
                    writers[1].write_block(residuals)
                self._tick(job, texts)
            self._check(job)
            paths = ["", ""]
            for slot, writer in enumerate(writers):
                if writer:
                    stem = os.path.join(folder, "%s_%s.wav" % (settings["prefixes"][slot], digest))
                    paths[slot] = writer.commit_no_clobber(stem)
                    written.append(paths[slot])
        finally:
            for writer in live:
                writer.discard()
                self.app.untrack_temp(writer)
        if mode == "both":
            return [paths[0], paths[1]]
        if mode == "target":
            return [paths[0]]
        return ["", paths[1]]
