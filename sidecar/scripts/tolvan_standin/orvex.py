"""MIDI phrase generation and variation for the Orvex graph, a deterministic function of its inputs."""

import hashlib
import json
import math
import os
import random
import re

from .music import parse_root

MAX_NOTES = 4096
TICK = 1.0 / 12.0
PRESETS = ("bass_guitar", "synth_bass", "rhythm", "lead", "chords", "auto", "drums")
REGISTERS = {
    "bass_guitar": (28, 55), "synth_bass": (24, 48), "rhythm": (48, 76), "lead": (60, 91),
    "chords": (36, 76), "auto": (36, 88),
}
DEGREE_STEPS = {"1": 0, "2": 2, "3": 4, "4": 5, "5": 7, "6": 9, "7": 11}
DRUM_KICK, DRUM_SNARE, DRUM_HAT, DRUM_OPEN_HAT = 36, 38, 42, 46
DRUM_TOMS = (45, 47, 50)
DRUM_CRASH = 49


class OrvexError(Exception):
    pass


def parse_scale(text):
    tokens = [t for t in re.split(r"[,\s]+", text or "") if t]
    if not tokens:
        return [0, 2, 4, 5, 7, 9, 11]
    steps = []
    for token in tokens:
        match = re.fullmatch(r"([b#]*)([1-7])", token)
        if not match:
            raise OrvexError("Bad scale degree: %s" % token)
        accidentals = match.group(1)
        steps.append((DEGREE_STEPS[match.group(2)] + accidentals.count("#") - accidentals.count("b")) % 12)
    return sorted(set(steps))


def parse_source_notes(value):
    if isinstance(value, str):
        text = value.strip()
        if not text:
            return []
        try:
            value = json.loads(text)
        except ValueError as err:
            raise OrvexError("Bad src_midi: %s" % err)
    if value is None:
        return []
    if not isinstance(value, list):
        raise OrvexError("Bad src_midi: not an array of notes")
    notes = []
    for note in value[:MAX_NOTES]:
        if not isinstance(note, dict):
            raise OrvexError("Bad src_midi: a note is not an object")
        for key in ("beat", "pitch", "dur", "vel"):
            item = note.get(key)
            if isinstance(item, bool) or not isinstance(item, (int, float)) or not math.isfinite(item):
                raise OrvexError("Bad src_midi: note %s is not a number" % key)
        notes.append(note)
    return notes


def quantise(beat):
    return round(round(beat * 12.0) / 12.0, 6)


class Scale:
    def __init__(self, root, steps):
        self.root = root
        self.steps = steps

    def pitch(self, index, base):
        octave, position = divmod(index, len(self.steps))
        return base + self.root + self.steps[position] + 12 * octave

    def contains(self, pitch):
        return (pitch - self.root) % 12 in self.steps

    def neighbour(self, pitch, direction):
        candidate = pitch + direction
        while not self.contains(candidate):
            candidate += direction
        return candidate


def fit_register(pitch, low, high):
    while pitch < low:
        pitch += 12
    while pitch > high:
        pitch -= 12
    return max(low, min(high, pitch))


class Generator:
    def __init__(self, spec, rng):
        self.spec = spec
        self.rng = rng
        self.bars = spec["bars"]
        self.total_beats = 4.0 * self.bars
        self.scale = spec["scale"]
        temperature = 0.8 if spec["temperature"] < 0 else spec["temperature"]
        self.density = max(0.6, min(1.4, 0.6 + 0.5 * temperature))
        self.notes = []

    def step_for_bar(self, bar):
        feel = self.spec["rhythm_feel"]
        if feel == "triplet":
            return 1.0 / 3.0
        if feel == "straight":
            return 0.25
        return 1.0 / 3.0 if (bar + self.rng.randrange(4)) % 4 == 3 else 0.25

    def add(self, beat, dur, pitch, vel):
        beat = quantise(beat)
        if beat >= self.total_beats:
            return
        dur = max(TICK, quantise(min(dur, self.total_beats - beat)))
        if beat + dur > self.total_beats + 1e-9:
            dur = quantise(self.total_beats - beat)
        if dur < TICK - 1e-9:
            return
        self.notes.append({"beat": beat, "dur": dur, "pitch": int(max(0, min(127, pitch))),
                           "vel": int(max(1, min(127, vel)))})

    def chord_degrees(self, bar):
        count = len(self.scale.steps)
        progression = (0, 5 % count, 3 % count, 4 % count)
        return progression[bar % 4]

    def chord_pitches(self, bar, base, size=3):
        degree = self.chord_degrees(bar)
        return [self.scale.pitch(degree + 2 * k, base) for k in range(size)]

    def chance(self, probability):
        return self.rng.random() < min(1.0, probability * self.density)

    def drums(self):
        for bar in range(self.bars):
            step = self.step_for_bar(bar)
            start = bar * 4.0
            if bar % 4 == 0:
                self.add(start, 0.5, DRUM_CRASH, 110)
            for beat in range(4):
                self.add(start + beat, 0.25, DRUM_KICK if beat % 2 == 0 else DRUM_SNARE, 100 + self.rng.randrange(20))
            position = 0.0
            while position < 4.0 - 1e-9:
                if self.chance(0.8):
                    hat = DRUM_OPEN_HAT if self.rng.random() < 0.08 else DRUM_HAT
                    self.add(start + position, step, hat, 60 + self.rng.randrange(40))
                position += step
            if bar == self.bars - 1 and self.chance(0.7):
                for index, tom in enumerate(DRUM_TOMS):
                    self.add(start + 3.0 + index * step, step, tom, 90 + self.rng.randrange(30))

    def mono_line(self, low, high, roots_only):
        for bar in range(self.bars):
            step = self.step_for_bar(bar)
            root = fit_register(self.chord_pitches(bar, 36)[0], low, high)
            position = 0.0
            while position < 4.0 - 1e-9:
                length = step * self.rng.choice((1, 2, 2, 4))
                if position == 0.0 or self.chance(0.45):
                    pitch = root
                    if not roots_only and self.rng.random() < 0.35:
                        pitch = fit_register(self.scale.pitch(self.chord_degrees(bar) + self.rng.choice((2, 4, 7)), 36),
                                             low, high)
                    self.add(bar * 4.0 + position, min(length, 4.0 - position), pitch, 85 + self.rng.randrange(30))
                position += length

    def lead(self, low, high):
        index = len(self.scale.steps) * 1
        for bar in range(self.bars):
            step = self.step_for_bar(bar)
            position = 0.0
            while position < 4.0 - 1e-9:
                length = step * self.rng.choice((1, 2, 2, 3, 4))
                if self.chance(0.6):
                    index += self.rng.choice((-2, -1, -1, 1, 1, 2))
                    pitch = fit_register(self.scale.pitch(index, 48), low, high)
                    if not self.spec["snap_to_scale"] and self.rng.random() < 0.05:
                        pitch = min(high, pitch + 1)
                    self.add(bar * 4.0 + position, min(length, 4.0 - position), pitch, 80 + self.rng.randrange(40))
                position += length

    def stabs(self, low, high):
        for bar in range(self.bars):
            chord = [fit_register(p, low, high) for p in self.chord_pitches(bar, 60)]
            for beat in range(4):
                for offset in (0.5,) if self.rng.random() < 0.6 else (0.0, 0.5):
                    if self.chance(0.75):
                        for pitch in chord:
                            self.add(bar * 4.0 + beat + offset, 0.25, pitch, 75 + self.rng.randrange(30))

    def chords(self, low, high):
        for bar in range(self.bars):
            size = 4 if self.rng.random() < 0.35 else 3
            chord = [fit_register(p, low, high) for p in self.chord_pitches(bar, 48, size)]
            halves = (0.0, 2.0) if self.chance(0.4) else (0.0,)
            for start in halves:
                for pitch in chord:
                    self.add(bar * 4.0 + start, 4.0 / len(halves), pitch, 70 + self.rng.randrange(30))

    def piano(self):
        """Two hands: root and fifth below, a triad and a sparse melody above; at most 10 voices."""
        for bar in range(self.bars):
            root = fit_register(self.chord_pitches(bar, 36)[0], 36, 52)
            self.add(bar * 4.0, 2.0, root, 90)
            self.add(bar * 4.0, 2.0, root + 7, 80)
            self.add(bar * 4.0 + 2.0, 2.0, root, 85)
            chord = [fit_register(p, 55, 76) for p in self.chord_pitches(bar, 60)]
            for beat in (0.0, 2.0):
                for pitch in chord:
                    self.add(bar * 4.0 + beat, 2.0, pitch, 70 + self.rng.randrange(20))
            step = self.step_for_bar(bar)
            position = 0.0
            while position < 4.0 - 1e-9:
                if self.chance(0.3):
                    pitch = fit_register(self.scale.pitch(self.rng.randrange(14), 72), 72, 88)
                    self.add(bar * 4.0 + position, step * 2, pitch, 85 + self.rng.randrange(25))
                position += step * 2

    def generate(self):
        preset = self.spec["preset"]
        if preset == "drums":
            self.drums()
        elif preset in ("bass_guitar", "synth_bass"):
            low, high = REGISTERS[preset]
            self.mono_line(low, high, roots_only=preset == "synth_bass")
        elif preset == "lead":
            self.lead(*REGISTERS["lead"])
        elif preset == "rhythm":
            self.stabs(*REGISTERS["rhythm"])
        elif preset == "chords":
            self.chords(*REGISTERS["chords"])
        else:
            self.piano()
        if preset in ("bass_guitar", "synth_bass", "lead"):
            self.notes = make_monophonic(self.notes)
        self.notes.sort(key=lambda n: (n["beat"], n["pitch"]))
        return self.notes[:MAX_NOTES]


def make_monophonic(notes):
    notes = sorted(notes, key=lambda n: (n["beat"], -n["pitch"]))
    kept = []
    for note in notes:
        if kept and note["beat"] < kept[-1]["beat"] + 1e-9:
            continue
        if kept and kept[-1]["beat"] + kept[-1]["dur"] > note["beat"]:
            kept[-1]["dur"] = max(TICK, quantise(note["beat"] - kept[-1]["beat"]))
        kept.append(note)
    return kept


def vary(notes, spec, rng_seed):
    strength = spec["variation_strength"]
    if strength <= 0.0:
        return [dict(note) for note in notes]
    count = int(round(strength * len(notes)))
    order = sorted(range(len(notes)), key=lambda i: hashlib.sha256(b"%d:%s" % (i, rng_seed)).digest())
    changed = set(order[:count])
    rng = random.Random(int.from_bytes(hashlib.sha256(b"vary" + rng_seed).digest()[:8], "big"))
    grid = 1.0 / 3.0 if spec["rhythm_feel"] == "triplet" else 0.25
    total = 4.0 * spec["bars"]
    result = []
    for index, note in enumerate(notes):
        note = dict(note)
        if index in changed:
            pitch = int(note["pitch"])
            note["pitch"] = max(0, min(127, spec["scale"].neighbour(pitch, rng.choice((-1, 1)))))
            beat = quantise(float(note["beat"]) + rng.choice((-grid, grid)))
            dur = max(TICK, quantise(float(note["dur"])))
            note["beat"] = max(0.0, min(quantise(total - min(dur, total)), beat))
            note["dur"] = min(dur, quantise(total - note["beat"])) if total - note["beat"] >= TICK else TICK
            note["vel"] = int(max(1, min(127, int(note["vel"]) + rng.randint(-20, 20))))
        result.append(note)
    return result


def build_spec(prompt_node, sampler, coerce):
    """Merged, validated inputs of the prompt node and the sampler node."""
    bars = coerce.integer(prompt_node.get("bars", 4), "bars")
    if not 1 <= bars <= 64:
        raise OrvexError("bars must be from 1 to 64")
    bpm = coerce.number(prompt_node.get("bpm", 120.0), "bpm")
    root_text = str(prompt_node.get("root_key", "C"))
    root = parse_root(root_text)
    if root is None:
        raise OrvexError("Unknown root_key: %s" % root_text)
    preset = str(sampler.get("instrument_preset", "auto") or "auto").strip().lower()
    if preset == "auto":
        preset = str(prompt_node.get("instrument_preset", "auto") or "auto").strip().lower()
    if preset not in PRESETS:
        preset = "auto"
    strength = max(0.0, min(1.0, coerce.number(prompt_node.get("variation_strength", 0.0), "variation_strength")))
    gguf = str(sampler.get("gguf_model", "") or "").strip()
    if gguf and not os.path.isfile(gguf):
        raise OrvexError("GGUF model not found: %s" % gguf)
    feel = str(sampler.get("rhythm_feel", "auto") or "auto").strip().lower()
    if feel not in ("straight", "triplet"):
        feel = "auto"
    return {
        "prompt": str(prompt_node.get("prompt", "")),
        "bars": bars,
        "bpm": bpm,
        "root": root,
        "scale": Scale(root, parse_scale(str(prompt_node.get("scale_degrees", "")))),
        "preset": preset,
        "variation_strength": strength,
        "src_midi": parse_source_notes(prompt_node.get("src_midi", "[]")),
        "gguf_model": gguf,
        "rhythm_feel": feel,
        "temperature": coerce.number(sampler.get("temperature", -1.0), "temperature"),
        "snap_to_scale": coerce.boolean(sampler.get("snap_to_scale", False), "snap_to_scale"),
        "max_tokens": max(0, coerce.integer(sampler.get("max_tokens", 0), "max_tokens")),
    }


def spec_digest(spec):
    canonical = dict(spec)
    canonical["scale"] = spec["scale"].steps
    return hashlib.sha256(json.dumps(canonical, sort_keys=True, separators=(",", ":")).encode()).digest()


def run(spec):
    digest = spec_digest(spec)
    if spec["src_midi"]:
        notes = vary(spec["src_midi"], spec, digest)
    else:
        notes = Generator(spec, random.Random(int.from_bytes(digest[:16], "big"))).generate()
    if spec["max_tokens"]:
        notes = notes[:spec["max_tokens"] // 8]
    return notes[:MAX_NOTES]
