"""Deterministic music synthesis: one four-bar phrase of note tiles, rendered once and tiled on the bar grid.

Every per-sample operation runs inside C builtins (map with operator, list repetition, itertools) on
blocks of at most CHUNK frames, so the worker thread gives the interpreter lock back often.
"""

import math
import random
import sys
import time
from array import array
from itertools import accumulate, chain, repeat
from operator import add, mul, sub

from .music import SAMPLE_RATE, Grid, midi_to_hz

CHUNK = 96000
# Longest run handled by one builtin call, so HTTP threads get the interpreter lock within milliseconds.
SEGMENT = 96000


def let_others_run():
    """Hands the interpreter lock to waiting HTTP threads between long builtin calls."""
    time.sleep(0)
PEAK = 10.0 ** (-6.0 / 20.0)
FADE = SAMPLE_RATE // 100
CROSSFADE = SAMPLE_RATE // 50
MAX_CACHED_PHRASE = 40 * SAMPLE_RATE

TIMBRES = {
    "pad": (1.0, 0.5, 0.33, 0.25, 0.2, 0.16),
    "strings": (1.0, 0.55, 0.38, 0.27, 0.2, 0.15, 0.12),
    "piano": (1.0, 0.42, 0.22, 0.12, 0.06),
    "guitar": (1.0, 0.65, 0.35, 0.22, 0.12, 0.08),
    "synth": (1.0, 0.0, 0.33, 0.0, 0.2, 0.0, 0.14),
    "bass": (1.0, 0.35, 0.12),
    "voice": (1.0, 0.25, 0.1, 0.05),
    "brass": (1.0, 0.8, 0.6, 0.45, 0.3, 0.2),
    "woodwind": (1.0, 0.0, 0.22, 0.0, 0.06),
}

# Envelope shape per timbre: (attack s, decay time constant s or None for sustained).
ENVELOPES = {
    "pad": (0.04, None), "strings": (0.06, None), "piano": (0.004, 0.6), "guitar": (0.002, 0.35),
    "synth": (0.005, 0.25), "bass": (0.005, 0.5), "voice": (0.03, None), "brass": (0.02, 0.9),
    "woodwind": (0.03, None), "kick": (0.001, 0.12), "snare": (0.001, 0.09), "hat": (0.001, 0.03),
    "noise": (0.001, None),
}


def scale_list(values, gain):
    out = []
    for a in range(0, len(values), SEGMENT):
        out.extend(map(mul, values[a:a + SEGMENT], repeat(gain)))
        let_others_run()
    return out


def add_into(target, offset, values):
    end = offset + len(values)
    target[offset:end] = map(add, target[offset:end], values)


def peak_of(values):
    peak = 0.0
    for a in range(0, len(values), SEGMENT):
        part = values[a:a + SEGMENT]
        peak = max(peak, max(part), -min(part))
        let_others_run()
    return peak


def rms_of(values):
    if not values:
        return 0.0
    return math.sqrt(sum(map(mul, values, values)) / len(values))


class VoiceBank:
    """Caches period tables, envelopes and finished note tiles of one request."""

    def __init__(self, rng):
        self.rng = rng
        self.tables = {}
        self.envelopes = {}
        self.notes = {}
        self._noise = None

    def table(self, timbre, period, level=1.0):
        key = (timbre, period, level)
        if key not in self.tables:
            if level != 1.0:
                self.tables[key] = scale_list(self.table(timbre, period), level)
            else:
                harmonics = TIMBRES[timbre]
                norm = 1.0 / sum(harmonics)
                step = 2.0 * math.pi / period
                self.tables[key] = [norm * sum(a * math.sin(step * (h + 1) * k) for h, a in enumerate(harmonics) if a)
                                    for k in range(period)]
        return self.tables[key]

    def envelope(self, shape, length):
        """(attack frames, release frames, full envelope or None when the sustain is flat)."""
        key = (shape, length)
        if key not in self.envelopes:
            attack_s, decay_s = ENVELOPES[shape]
            attack = min(length // 2, max(1, int(attack_s * SAMPLE_RATE)))
            release = min(length // 2, FADE)
            if decay_s is None:
                env = None
            else:
                ratio = math.exp(-1.0 / (decay_s * SAMPLE_RATE))
                env = list(accumulate(chain((1.0,), repeat(ratio, max(0, length - 1))), mul))
                env[:attack] = map(mul, env[:attack], [i / attack for i in range(attack)])
                if release:
                    env[length - release:] = map(mul, env[length - release:],
                                                 [(release - i) / release for i in range(release)])
            self.envelopes[key] = (attack, release, env)
        return self.envelopes[key]

    def shaped(self, body, shape):
        """body times the envelope; a flat sustain only touches its attack and release frames."""
        length = len(body)
        attack, release, env = self.envelope(shape, length)
        if env is not None:
            return list(map(mul, body, env))
        note = list(body)
        note[:attack] = map(mul, note[:attack], [i / attack for i in range(attack)])
        if release:
            note[length - release:] = map(mul, note[length - release:], [(release - i) / release for i in range(release)])
        return note

    def noise(self):
        if self._noise is None:
            rnd = random.Random(self.rng.getrandbits(64))
            self._noise = [rnd.random() * 2.0 - 1.0 for _ in range(SAMPLE_RATE // 2)]
        return self._noise

    def tone(self, timbre, pitch, length, vibrato=False, level=1.0):
        """Note tile of whole waveform periods, shaped and scaled; cached, so repeated notes cost nothing."""
        level = round(level, 2)
        key = ("tone", timbre, pitch, length, vibrato, level)
        if key not in self.notes:
            if vibrato:
                cycle = self.vibrato_cycle(timbre, pitch, level)
            else:
                cycle = self.table(timbre, max(2, int(round(SAMPLE_RATE / midi_to_hz(pitch)))), level)
            body = (cycle * (length // len(cycle) + 1))[:length]
            self.notes[key] = self.shaped(body, timbre)
            let_others_run()
        return self.notes[key]

    def vibrato_cycle(self, timbre, pitch, level):
        """Whole periods of slightly varying length that together make one 5.5 Hz vibrato cycle."""
        key = ("vibrato", timbre, pitch, level)
        if key not in self.notes:
            base = midi_to_hz(pitch)
            cycle, elapsed = [], 0
            while elapsed < SAMPLE_RATE / 5.5:
                freq = base * (1.0 + 0.012 * math.sin(2.0 * math.pi * 5.5 * elapsed / SAMPLE_RATE))
                period = self.table(timbre, max(2, int(round(SAMPLE_RATE / freq))), level)
                cycle.extend(period)
                elapsed += len(period)
            self.notes[key] = cycle
        return self.notes[key]

    DRUM_SPAN_S = {"kick": 0.35, "snare": 0.3, "hat": 0.12}

    def drum(self, kind, length, level=1.0):
        """Drum hit, cut where it has decayed to silence (so short notes stay cheap to mix)."""
        length = max(1, min(length, int(self.DRUM_SPAN_S[kind] * SAMPLE_RATE)))
        level = round(level, 2)
        key = ("drum", kind, length, level)
        if key not in self.notes:
            base_key = ("drum", kind, length, 1.0)
            if base_key not in self.notes:
                if kind == "kick":
                    phase, body = 0.0, []
                    for i in range(length):
                        phase += 2.0 * math.pi * (45.0 + 110.0 * math.exp(-i / 2400.0)) / SAMPLE_RATE
                        body.append(math.sin(phase))
                else:
                    noise = self.noise()
                    body = (noise * (length // len(noise) + 1))[:length]
                    if kind == "hat":
                        body = scale_list(list(map(sub, body, chain((0.0,), body))), 0.5)
                    else:
                        body = scale_list(body, 0.8)
                self.notes[base_key] = self.shaped(body, kind)
            base = self.notes[base_key]
            self.notes[key] = base if level == 1.0 else scale_list(base, level)
        return self.notes[key]

    def sweep(self, length, level=1.0):
        level = round(level, 2)
        key = ("sweep", length, level)
        if key not in self.notes:
            noise = self.noise()
            body = (noise * (length // len(noise) + 1))[:length]
            ramp = list(accumulate(repeat(level / length, length)))
            self.notes[key] = self.shaped(list(map(mul, body, ramp)), "noise")
        return self.notes[key]


class Event:
    __slots__ = ("start", "samples")

    def __init__(self, start, samples):
        self.start = start
        self.samples = samples


class Phrase:
    """Four bars of note events on a grid; yields any window of its endless tiling.

    Events are mixed in mono on three buses (left, centre, right); each channel is the centre, its own
    side's bus and the other side's at FAR_SIDE_GAIN, so a panned part leans to one side and is still
    heard on both, and stereo costs a few additions per frame whatever the number of notes.
    """

    BUSES = ("left", "centre", "right")
    FAR_SIDE_GAIN = 0.5

    def __init__(self, grid):
        self.grid = grid
        self.buses = {bus: [] for bus in self.BUSES}
        self.length = grid.bar_start(4)
        self.cache = None
        self.gain = 1.0

    def add(self, start, samples, pan=0.0):
        """Places a finished (already scaled) note tile; pan picks the bus."""
        end = min(start + len(samples), self.length + 1)
        if start >= end or not samples:
            return
        bus = "left" if pan < -0.1 else "right" if pan > 0.1 else "centre"
        self.buses[bus].append(Event(start, samples if end - start == len(samples) else samples[:end - start]))

    def _mix_bus(self, events, origin, lo, hi):
        mono = None
        for event in events:
            start = origin + event.start
            end = start + len(event.samples)
            if end <= lo or start >= hi:
                continue
            if mono is None:
                mono = [0.0] * (hi - lo)
            a, b = max(start, lo), min(end, hi)
            mono[a - lo:b - lo] = map(add, mono[a - lo:b - lo], event.samples[a - start:b - start])
            let_others_run()
        return mono

    def _render(self, left, right, origin, lo, hi):
        """Adds events (phrase frame 0 at absolute frame origin) overlapping [lo, hi) into the buffers."""
        mixed = {bus: self._mix_bus(self.buses[bus], origin, lo, hi) for bus in self.BUSES}
        for target, near, far in ((left, "left", "right"), (right, "right", "left")):
            parts = [(part, gain) for part, gain in ((mixed["centre"], 1.0), (mixed[near], 1.0),
                                                     (mixed[far], self.FAR_SIDE_GAIN)) if part is not None]
            for a in range(0, hi - lo, SEGMENT):
                b = min(hi - lo, a + SEGMENT)
                for part, gain in parts:
                    addend = part[a:b] if gain == 1.0 else map(mul, part[a:b], repeat(gain))
                    target[a:b] = map(add, target[a:b], addend)
                    let_others_run()

    def prepare(self, normalise=True):
        frames = self.length + 1
        if frames <= MAX_CACHED_PHRASE:
            left, right = [0.0] * frames, [0.0] * frames
            self._render(left, right, 0, 0, frames)
            self.cache = (left, right)
            sample_left, sample_right = left, right
        else:
            sample_left, sample_right = self._direct(0, min(self.length, 10 * SAMPLE_RATE))
        if normalise:
            peak = max(peak_of(sample_left), peak_of(sample_right))
            self.gain = PEAK / peak if peak > 0.0 else 1.0
            if self.cache is not None:
                self.cache = (scale_list(left, self.gain), scale_list(right, self.gain))
        if self.cache is not None:
            samples = array("f", bytes(8 * frames))
            for channel in range(2):
                packed = array("f")
                for a in range(0, frames, SEGMENT):
                    packed.extend(array("f", self.cache[channel][a:a + SEGMENT]))
                    let_others_run()
                samples[channel::2] = packed
            if sys.byteorder == "big":
                samples.byteswap()
            self.cache_bytes = samples.tobytes()
        return self

    def level(self):
        """RMS of the (gained) phrase, averaged over both channels."""
        if self.cache is not None:
            return (rms_of(self.cache[0]) + rms_of(self.cache[1])) / 2.0
        left, right = self._direct(0, min(self.length, MAX_CACHED_PHRASE))
        return (rms_of(left) + rms_of(right)) / 2.0 * self.gain

    def _tiles(self, lo, hi):
        first = max(0, int(lo // self.grid.bar_frames) // 4 - 1)
        tile = first
        while True:
            start = self.grid.bar_start(4 * tile)
            if start >= hi:
                return
            end = self.grid.bar_start(4 * tile + 4)
            if end > lo:
                yield start, end
            tile += 1

    def _direct(self, lo, hi):
        left, right = [0.0] * (hi - lo), [0.0] * (hi - lo)
        for start, _end in self._tiles(lo, hi):
            self._render(left, right, start, lo, hi)
        return left, right

    def window_bytes(self, lo, hi):
        """Frames [lo, hi) as interleaved little-endian float32 bytes, or None without a cached phrase."""
        if self.cache is None:
            return None
        parts = []
        for start, end in self._tiles(lo, hi):
            a, b = max(start, lo), min(end, hi)
            parts.append(self.cache_bytes[8 * (a - start):8 * (b - start)])
        return b"".join(parts)

    def window(self, lo, hi):
        """Frames [lo, hi) of the tiled phrase (absolute frames on the grid), gain applied."""
        if self.cache is None:
            left, right = self._direct(lo, hi)
            # The gain comes from the first 40 s; later bars repeat the same note tiles, so they peak alike.
            return scale_list(left, self.gain), scale_list(right, self.gain)
        left, right = [], []
        for start, end in self._tiles(lo, hi):
            a, b = max(start, lo), min(end, hi)
            left.extend(self.cache[0][a - start:b - start])
            right.extend(self.cache[1][a - start:b - start])
        return left, right


# ---------------------------------------------------------------------------------------------------------------------
# Layers

def _beat_len(grid, beat, beats=1.0):
    return max(1, grid.beat_start(beat + beats) - grid.beat_start(beat))


def velocity(rng, low, high):
    """Seeded level, in steps of 0.05 so that note tiles are shared between repeats."""
    return round(rng.uniform(low, high) * 20.0) / 20.0


def layer_drums(phrase, bank, rng, level=0.9):
    grid = phrase.grid
    for beat in range(4 * grid.beats_per_bar):
        in_bar = beat % grid.beats_per_bar
        if in_bar == 0 or (grid.beats_per_bar >= 4 and in_bar == grid.beats_per_bar // 2) or rng.random() < 0.12:
            phrase.add(grid.beat_start(beat), bank.drum("kick", _beat_len(grid, beat), level * velocity(rng, 0.85, 1.0)))
        if in_bar % 2 == 1:
            phrase.add(grid.beat_start(beat), bank.drum("snare", _beat_len(grid, beat), level * velocity(rng, 0.6, 0.75)))
        for half in (0.0, 0.5):
            phrase.add(grid.beat_start(beat + half),
                       bank.drum("hat", _beat_len(grid, beat + half, 0.5), level * velocity(rng, 0.2, 0.35)), 0.3)


def layer_percussion(phrase, bank, rng, level=0.8):
    grid = phrase.grid
    for beat in range(4 * grid.beats_per_bar):
        for quarter in (0.0, 0.25, 0.5, 0.75):
            accent = 0.45 if quarter == 0.5 else 0.22
            phrase.add(grid.beat_start(beat + quarter),
                       bank.drum("hat", _beat_len(grid, beat + quarter, 0.25), level * accent * velocity(rng, 0.8, 1.0)),
                       rng.choice((-0.5, 0.0, 0.5)))
        if beat % 2 == 1:
            phrase.add(grid.beat_start(beat + 0.5), bank.drum("snare", _beat_len(grid, beat + 0.5, 0.5), level * 0.3),
                       -0.3)


def layer_bass(phrase, bank, rng, level=0.8, timbre="bass"):
    grid = phrase.grid
    for bar in range(4):
        root = grid.chord(bar, base=36)[0]
        step = 1 if rng.random() < 0.5 else 2
        for beat in range(0, grid.beats_per_bar, step):
            position = bar * grid.beats_per_bar + beat
            pitch = root + (12 if rng.random() < 0.15 else 0)
            phrase.add(grid.beat_start(position),
                       bank.tone(timbre, pitch, _beat_len(grid, position, step * 0.9), level=level * velocity(rng, 0.85, 1.0)))


def layer_chords(phrase, bank, rng, timbre="pad", level=0.55, pan=-0.2, restrike=False):
    grid = phrase.grid
    for bar in range(4):
        notes = grid.chord(bar, base=48 + (12 if rng.random() < 0.2 else 0))
        hits = range(grid.beats_per_bar) if restrike else (0,)
        for beat in hits:
            position = bar * grid.beats_per_bar + beat
            length = _beat_len(grid, position, 0.8 if restrike else grid.beats_per_bar)
            for pitch in notes:
                phrase.add(grid.beat_start(position),
                           bank.tone(timbre, pitch, length, level=level * velocity(rng, 0.75, 1.0) / len(notes)), pan)


def layer_arpeggio(phrase, bank, rng, timbre="guitar", level=0.6, pan=0.25):
    grid = phrase.grid
    for bar in range(4):
        notes = grid.chord(bar, base=52)
        for beat in range(grid.beats_per_bar):
            for half in (0.0, 0.5):
                position = bar * grid.beats_per_bar + beat + half
                pitch = notes[rng.randrange(len(notes))]
                phrase.add(grid.beat_start(position),
                           bank.tone(timbre, pitch, _beat_len(grid, position, 1.0), level=level * velocity(rng, 0.7, 1.0)),
                           pan)


def layer_melody(phrase, bank, rng, timbre="voice", level=0.5, pan=0.15, interval=None, vibrato=True):
    grid = phrase.grid
    degree = 7
    for beat in range(4 * grid.beats_per_bar):
        if rng.random() < 0.2:
            continue
        degree = max(4, min(12, degree + rng.choice((-2, -1, -1, 0, 1, 1, 2))))
        length = _beat_len(grid, beat, 0.95)
        pitch = grid.degree_pitch(degree, 60)
        phrase.add(grid.beat_start(beat),
                   bank.tone(timbre, pitch, length, vibrato, level * velocity(rng, 0.8, 1.0)), pan)
        if interval:
            upper = grid.degree_pitch(degree + interval, 60)
            phrase.add(grid.beat_start(beat),
                       bank.tone(timbre, upper, length, vibrato, level * 0.8 * velocity(rng, 0.8, 1.0)), -pan)


def layer_fx(phrase, bank, rng, level=0.6):
    grid = phrase.grid
    for bar in range(4):
        length = max(1, grid.bar_start(bar + 1) - grid.bar_start(bar))
        phrase.add(grid.bar_start(bar), bank.sweep(length, level * velocity(rng, 0.6, 1.0)), rng.choice((-0.5, 0.0, 0.5)))


CHORD_WORDS = (("piano", "piano"), ("keys", "piano"), ("pad", "pad"), ("synth", "synth"),
               ("strings", "strings"), ("guitar", "guitar"))


def build_song_phrase(grid, rng, prompt, lyrics, include_chords=True, chords_only=False):
    """Layers chosen from prompt words; drums + bass + chords by default; lyrics add a vibrato lead."""
    words = (prompt or "").lower()
    bank = VoiceBank(rng)
    want_drums = any(w in words for w in ("drum", "beat", "kick"))
    want_bass = "bass" in words
    chord_timbres = [t for w, t in CHORD_WORDS if w in words]
    if not (want_drums or want_bass or chord_timbres):
        want_drums, want_bass, chord_timbres = True, True, ["pad"]
    phrase = Phrase(grid)
    if not chords_only:
        if want_drums:
            layer_drums(phrase, bank, rng)
        if want_bass:
            layer_bass(phrase, bank, rng)
        if (lyrics or "").strip():
            layer_melody(phrase, bank, rng)
    if include_chords or chords_only:
        for timbre in chord_timbres:
            if timbre == "guitar":
                layer_arpeggio(phrase, bank, rng)
            else:
                layer_chords(phrase, bank, rng, timbre=timbre, restrike=timbre in ("piano", "synth"))
    return phrase


def build_stem_phrase(grid, rng, stem):
    bank = VoiceBank(rng)
    phrase = Phrase(grid)
    builders = {
        "guitar": lambda: layer_arpeggio(phrase, bank, rng, "guitar"),
        "bass": lambda: layer_bass(phrase, bank, rng),
        "drums": lambda: layer_drums(phrase, bank, rng),
        "vocals": lambda: layer_melody(phrase, bank, rng, "voice"),
        "backing_vocals": lambda: layer_melody(phrase, bank, rng, "voice", interval=2),
        "keyboard": lambda: layer_chords(phrase, bank, rng, "piano", restrike=True),
        "synth": lambda: layer_chords(phrase, bank, rng, "synth", restrike=True),
        "strings": lambda: layer_chords(phrase, bank, rng, "strings"),
        "percussion": lambda: layer_percussion(phrase, bank, rng),
        "brass": lambda: layer_chords(phrase, bank, rng, "brass", restrike=True),
        "woodwinds": lambda: layer_melody(phrase, bank, rng, "woodwind", vibrato=False),
        "fx": lambda: layer_fx(phrase, bank, rng),
    }
    builders[stem]()
    return phrase


def new_grid(request):
    return Grid(request["bpm"], request["time_signature"], request["key_scale"])


def seeded_rng(digest_bytes, salt=b""):
    return random.Random(int.from_bytes(digest_bytes[:16], "big") ^ int.from_bytes((salt or b"\0").ljust(16, b"\0")[:16], "big"))
