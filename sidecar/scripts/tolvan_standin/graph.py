"""Node-graph planning: validation, generic backward evaluation from the output nodes, engine choice.

Planning runs on the HTTP thread (it is cheap and reads input audio, which the workstation may delete
right after the job); the plan then runs on the worker.
"""

import os
import re

from . import orvex, sam
from .wavio import WavError, read_wav

MAX_NODES = 256
OUTPUT_CLASSES = ("DawNewMidiTrackOutput", "SaveAudio")
ACE_CLASSES = ("DawAceStepSamplerNode", "KSampler")
KNOWN_CLASSES = ("LoadAudio", "DawSamAudioNode", "SaveAudio", "DawMidiPromptNode", "DawOrvexSamplerNode",
                 "DawNewMidiTrackOutput")
ENGINE_SAMPLERS = {"orvex": "DawOrvexSamplerNode", "sam_audio": "DawSamAudioNode"}
TRUE_WORDS = ("true", "1", "yes", "on")
FALSE_WORDS = ("false", "0", "no", "off")


class GraphError(Exception):
    def __init__(self, message, engine=""):
        super().__init__(message)
        self.engine = engine


class Coerce:
    """Values typed in the node editor arrive as text: numbers and booleans are read from it."""

    @staticmethod
    def number(value, name):
        if isinstance(value, bool):
            return 1.0 if value else 0.0
        if isinstance(value, (int, float)):
            return float(value)
        try:
            result = float(str(value).strip())
        except ValueError:
            raise GraphError("%s: not a number: %s" % (name, value))
        if result != result or result in (float("inf"), float("-inf")):
            raise GraphError("%s: not a finite number" % name)
        return result

    @staticmethod
    def integer(value, name):
        number = Coerce.number(value, name)
        if number != int(number):
            raise GraphError("%s: not an integer: %s" % (name, value))
        return int(number)

    @staticmethod
    def boolean(value, name):
        if isinstance(value, bool):
            return value
        if isinstance(value, (int, float)):
            return value != 0
        text = str(value).strip().lower()
        if text in TRUE_WORDS:
            return True
        if text in FALSE_WORDS:
            return False
        raise GraphError("%s: not a boolean: %s" % (name, value))


def is_link(value):
    return (isinstance(value, list) and len(value) == 2 and isinstance(value[0], str)
            and isinstance(value[1], int) and not isinstance(value[1], bool))


class Plan:
    """What the worker runs: an engine, its outputs and per-output work."""

    def __init__(self, engine):
        self.engine = engine
        self.midi = []   # (output id, prefix, spec)
        self.sam = []    # (sam node id, dict of settings)
        self.gguf_name = ""
        self.stage_label = ""


def node_inputs(node):
    inputs = node.get("inputs", {})
    return inputs if isinstance(inputs, dict) else {}


def collect_used(prompt):
    outputs = [nid for nid, node in prompt.items() if node.get("class_type") in OUTPUT_CLASSES]
    if not outputs:
        raise GraphError("Graph has no output node")
    used, state = [], {}

    def visit(nid):
        if state.get(nid) == "done":
            return
        if state.get(nid) == "active":
            raise GraphError("Graph has a cycle at node %s" % nid)
        state[nid] = "active"
        for name, value in node_inputs(prompt[nid]).items():
            if is_link(value):
                if value[0] not in prompt:
                    raise GraphError("Node %s input %s links to missing node %s" % (nid, name, value[0]))
                visit(value[0])
        state[nid] = "done"
        used.append(nid)

    for nid in outputs:
        visit(nid)
    return outputs, used


def choose_engine(prompt, used, target_engine):
    if target_engine is not None:
        engine = str(target_engine).strip().lower()
        if engine not in ENGINE_SAMPLERS:
            raise GraphError("Unsupported target_engine: %s" % target_engine)
        return engine
    present = [engine for engine, cls in ENGINE_SAMPLERS.items()
               if any(prompt[nid]["class_type"] == cls for nid in used)]
    if len(present) != 1:
        raise GraphError("Ambiguous graph: set target_engine")
    return present[0]


def linked_node(prompt, node_id, input_name, wanted_class):
    value = node_inputs(prompt[node_id]).get(input_name)
    if not is_link(value) or prompt[value[0]].get("class_type") != wanted_class:
        return None, None
    return value[0], value[1]


def clean_prefix(text, default):
    prefix = re.sub(r"[^A-Za-z0-9_-]", "", str(text or ""))[:64]
    return prefix or default


def plan_orvex(prompt, outputs, plan):
    for out_id in outputs:
        if prompt[out_id]["class_type"] != "DawNewMidiTrackOutput":
            continue
        sampler_id, _ = linked_node(prompt, out_id, "midi_json", "DawOrvexSamplerNode")
        if sampler_id is None:
            raise GraphError("Node %s input midi_json must come from DawOrvexSamplerNode" % out_id, "orvex")
        prompt_id, _ = linked_node(prompt, sampler_id, "midi_spec", "DawMidiPromptNode")
        prompt_inputs = node_inputs(prompt[prompt_id]) if prompt_id else {}
        sampler_inputs = node_inputs(prompt[sampler_id])
        try:
            spec = orvex.build_spec(prompt_inputs, sampler_inputs, Coerce)
        except orvex.OrvexError as err:
            raise GraphError(str(err), "orvex")
        prefix = node_inputs(prompt[out_id]).get("track_name_prefix", "AI MIDI")
        plan.midi.append((out_id, "" if is_link(prefix) else str(prefix), spec))
        if spec["gguf_model"]:
            plan.gguf_name = os.path.basename(spec["gguf_model"])
    if not plan.midi:
        raise GraphError("Graph has no DawNewMidiTrackOutput node for the orvex engine", "orvex")


def check_output_dir(text, default_dir):
    text = str(text or "").strip()
    if not text:
        return default_dir
    if not os.path.isabs(text):
        raise GraphError("output_dir must be an absolute path", "sam_audio")
    if ".." in text.replace("\\", "/").split("/"):
        raise GraphError("output_dir must not contain ..", "sam_audio")
    if os.path.exists(text) and not os.path.isdir(text):
        raise GraphError("output_dir is not a folder: %s" % text, "sam_audio")
    return text


def plan_sam(prompt, outputs, plan, default_dir):
    nodes = {}
    for out_id in outputs:
        if prompt[out_id]["class_type"] != "SaveAudio":
            continue
        sam_id, slot = linked_node(prompt, out_id, "audio", "DawSamAudioNode")
        if sam_id is None:
            raise GraphError("Node %s input audio must come from DawSamAudioNode" % out_id, "sam_audio")
        entry = nodes.setdefault(sam_id, {"prefixes": {}})
        if slot in (0, 1) and slot not in entry["prefixes"]:
            entry["prefixes"][slot] = node_inputs(prompt[out_id]).get("filename_prefix")
    if not nodes:
        raise GraphError("Graph has no DawSamAudioNode for the sam_audio engine", "sam_audio")
    for sam_id, entry in nodes.items():
        inputs = node_inputs(prompt[sam_id])
        audio_value = inputs.get("audio")
        if is_link(audio_value):
            if prompt[audio_value[0]].get("class_type") != "LoadAudio":
                raise GraphError("Node %s input audio must come from LoadAudio" % sam_id, "sam_audio")
            audio_value = node_inputs(prompt[audio_value[0]]).get("audio")
        path = str(audio_value or "").strip()
        if not path or not os.path.isfile(path):
            raise GraphError("Source audio not found: %s" % path, "sam_audio")
        try:
            blob, audio = read_wav(path)
        except WavError as err:
            raise GraphError("Cannot read source audio: %s" % err, "sam_audio")
        text = str(inputs.get("prompt", "")).strip()
        if not text:
            raise GraphError("SAM prompt is empty", "sam_audio")
        mode = str(inputs.get("output_mode", "both") or "both").strip().lower()
        if mode not in ("both", "target", "residual"):
            raise GraphError("Unknown output_mode: %s" % mode, "sam_audio")
        try:
            spans = sam.parse_spans(inputs.get("spans_json", "[]"))
        except sam.SamError as err:
            raise GraphError(str(err), "sam_audio")
        size = str(inputs.get("model_size", "base") or "base").strip()
        lite = Coerce.boolean(inputs.get("lite_mode", True), "lite_mode")
        plan.sam.append((sam_id, {
            "audio": audio, "source_bytes": blob, "prompt": text, "mode": mode, "spans": spans,
            "model_size": size, "lite": lite,
            "output_dir": check_output_dir(inputs.get("output_dir"), default_dir),
            "prefixes": (clean_prefix(entry["prefixes"].get(0), "sam_target"),
                         clean_prefix(entry["prefixes"].get(1), "sam_residual")),
        }))
        plan.stage_label = "SAM Audio (%s, %s): loading" % (size, "lite" if lite else "full")


def make_plan(body, default_dir):
    """A Plan from the /graph/execute body (its prompt already known to be an object)."""
    prompt = body["prompt"]
    if len(prompt) > MAX_NODES:
        raise GraphError("Graph has more than 256 nodes")
    for nid, node in prompt.items():
        if not isinstance(node, dict) or not isinstance(node.get("class_type"), str):
            raise GraphError("Node %s has no class_type" % nid)
    outputs, used = collect_used(prompt)
    for nid in used:
        if prompt[nid]["class_type"] in ACE_CLASSES:
            raise GraphError("ACE-Step audio graphs run through /release_task", "acestep")
    for nid in used:
        if prompt[nid]["class_type"] not in KNOWN_CLASSES:
            raise GraphError("Unknown node type: %s" % prompt[nid]["class_type"])
    engine = choose_engine(prompt, used, body.get("target_engine"))
    plan = Plan(engine)
    if engine == "orvex":
        plan_orvex(prompt, outputs, plan)
    else:
        plan_sam(prompt, outputs, plan, default_dir)
    return plan
