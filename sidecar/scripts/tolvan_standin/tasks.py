"""Audio tasks: the length rule and the block-by-block rendering of text2music, cover, repaint, extend and lego."""

import sys
from array import array
from itertools import repeat
from operator import add, mul, sub

from .music import SAMPLE_RATE
from .synth import CHUNK, CROSSFADE, FADE, build_song_phrase, build_stem_phrase, new_grid, rms_of, seeded_rng
from .wavio import interleave

TASK_TYPES = ("text2music", "cover", "repaint", "extend", "lego")
STEMS = ("guitar", "bass", "drums", "vocals", "backing_vocals", "keyboard", "synth", "strings", "percussion",
         "brass", "woodwinds", "fx")
NEEDS_SOURCE = ("cover", "repaint", "extend", "lego")


class TaskError(Exception):
    pass


def to_studio_format(audio):
    """48 kHz stereo float32 channels (linear interpolation; 48 kHz passes untouched; mono doubled)."""
    channels = audio.channels[:2] if audio.channel_count >= 2 else [audio.channels[0], audio.channels[0]]
    if audio.rate == SAMPLE_RATE:
        return [channels[0], channels[1]]
    return [resample(channel, audio.rate) for channel in channels]


def resample(samples, rate):
    count = len(samples)
    if count == 0:
        return array("f")
    out_count = int(round(count * SAMPLE_RATE / rate))
    step = rate / SAMPLE_RATE
    padded = samples.tolist() + [samples[-1]]
    out = array("f")
    for lo in range(0, out_count, CHUNK):
        hi = min(out_count, lo + CHUNK)
        positions = list(map(mul, range(lo, hi), repeat(step)))
        index = list(map(min, map(int, positions), repeat(count - 1)))
        frac = list(map(sub, positions, index))
        first = list(map(padded.__getitem__, index))
        second = list(map(padded.__getitem__, map(add, index, repeat(1))))
        out.extend(array("f", map(add, first, map(mul, frac, map(sub, second, first)))))
    return out


def output_frames(request, source_frames):
    kind = request["task_type"]
    length = int(round(request["audio_duration"] * SAMPLE_RATE))
    if kind == "repaint":
        return source_frames
    if kind == "extend":
        return source_frames + length
    return length


def _ramp_gain(index, total):
    """10 ms fade-in and fade-out gain of one frame."""
    gain = 1.0
    if index < FADE:
        gain = index / FADE
    if total - index <= FADE:
        gain = min(gain, (total - index - 1) / FADE)
    return max(0.0, gain)


def apply_edge_fades(block, lo, total):
    hi = lo + len(block[0])
    if lo < FADE or hi > total - FADE:
        gains = [1.0] * (hi - lo)
        for i in range(max(lo, 0), min(hi, FADE)):
            gains[i - lo] = _ramp_gain(i, total)
        for i in range(max(lo, total - FADE), hi):
            gains[i - lo] = _ramp_gain(i, total)
        return [list(map(mul, channel, gains)) for channel in block]
    return block


def _slice_padded(channel, lo, hi):
    part = channel[lo:hi].tolist() if lo < len(channel) else []
    if len(part) < hi - lo:
        part.extend([0.0] * (hi - lo - len(part)))
    return part


class TaskRenderer:
    """Prepares a task's phrase and source, then yields (lo, [left, right]) blocks in order."""

    def __init__(self, request, digest_bytes, source=None, reference=None):
        self.request = request
        self.kind = request["task_type"]
        self.source = to_studio_format(source) if source is not None else None
        self.reference = to_studio_format(reference) if reference is not None else None
        self.grid = new_grid(request)
        self.rng = seeded_rng(digest_bytes)
        source_frames = len(self.source[0]) if self.source else 0
        self.total = output_frames(request, source_frames)
        self.source_frames = source_frames
        self.region = None
        if self.kind == "repaint":
            self.region = self._repaint_region()

    def _repaint_region(self):
        start = max(0, int(round(self.request["repainting_start"] * SAMPLE_RATE)))
        end_s = self.request["repainting_end"]
        end = int(round(end_s * SAMPLE_RATE)) if end_s > self.request["repainting_start"] else self.total
        end = min(end, self.total)
        if start >= self.total:
            raise TaskError("repainting range outside the source audio")
        return start, max(start + 1, end)

    def prepare(self):
        request = self.request
        if self.kind == "lego":
            self.phrase = build_stem_phrase(self.grid, self.rng, request["track_name"]).prepare()
            self.beat_gains = self._beat_gains()
        elif self.kind == "text2music" and self.reference is not None:
            self.phrase = build_song_phrase(self.grid, self.rng, request["prompt"], request["lyrics"],
                                            include_chords=False).prepare()
            self.chords = build_song_phrase(self.grid, self.rng, request["prompt"], request["lyrics"],
                                            chords_only=True).prepare()
            self.envelope = self._reference_envelope()
        else:
            self.phrase = build_song_phrase(self.grid, self.rng, request["prompt"], request["lyrics"]).prepare()
        self.extend_gain = 1.0
        if self.kind == "extend":
            tail = SAMPLE_RATE * 2
            lo = max(0, self.source_frames - tail)
            source_rms = (rms_of(self.source[0][lo:].tolist()) + rms_of(self.source[1][lo:].tolist())) / 2.0
            phrase_rms = self.phrase.level()
            if source_rms > 0.0 and phrase_rms > 0.0:
                self.extend_gain = source_rms / phrase_rms
        return self

    def _reference_envelope(self):
        """Per-50 ms RMS of the reference, scaled to a peak of 1 (silence keeps the chords at full level)."""
        window = SAMPLE_RATE // 20
        left, right = self.reference
        values = []
        for lo in range(0, len(left), window):
            values.append((rms_of(left[lo:lo + window].tolist()) + rms_of(right[lo:lo + window].tolist())) / 2.0)
        top = max(values, default=0.0)
        return [v / top for v in values] if top > 0.0 else []

    def _beat_gains(self):
        left, right = self.source
        gains = []
        beat = 0
        while True:
            lo, hi = self.grid.beat_start(beat), self.grid.beat_start(beat + 1)
            if lo >= len(left):
                break
            gains.append((rms_of(left[lo:hi].tolist()) + rms_of(right[lo:hi].tolist())) / 2.0)
            beat += 1
        top = max(gains, default=0.0)
        return [0.2 + 0.8 * g / top for g in gains] if top > 0.0 else []

    @staticmethod
    def _gain_curve(lo, hi, values, unit_of_frame, unit_start, outside):
        """Per-frame gains from values that hold over whole units (beats, 50 ms windows)."""
        gains = []
        frame = lo
        while frame < hi:
            unit = unit_of_frame(frame)
            end = min(hi, max(unit_start(unit + 1), frame + 1))
            value = values[unit] if 0 <= unit < len(values) else outside
            gains.extend([value] * (end - frame))
            frame = end
        return gains

    def blocks(self):
        for lo in range(0, self.total, CHUNK):
            hi = min(self.total, lo + CHUNK)
            yield lo, getattr(self, "_block_" + self.kind)(lo, hi)

    # -- per task -------------------------------------------------------------------------------------------------

    def _block_text2music(self, lo, hi):
        if self.reference is None and self.phrase.cache is not None:
            return self._tiled_bytes(lo, hi)
        block = list(self.phrase.window(lo, hi))
        if self.reference is not None:
            window = SAMPLE_RATE // 20
            gains = self._gain_curve(lo, hi, self.envelope, lambda f: f // window, lambda unit: unit * window,
                                     1.0 if not self.envelope else 0.0)
            chords = self.chords.window(lo, hi)
            block = [list(map(add, main, map(mul, chord, gains))) for main, chord in zip(block, chords)]
        return apply_edge_fades(block, lo, self.total)

    def _tiled_bytes(self, lo, hi):
        """Tiled phrase bytes; only the frames inside the edge fades are computed as numbers."""
        data = self.phrase.window_bytes(lo, hi)
        for a, b in ((lo, min(hi, FADE)), (max(lo, self.total - FADE), hi)):
            if a < b:
                faded = interleave(apply_edge_fades(list(self.phrase.window(a, b)), a, self.total))
                if sys.byteorder == "big":
                    faded.byteswap()
                data = data[:8 * (a - lo)] + faded.tobytes() + data[8 * (b - lo):]
        return data

    def _block_cover(self, lo, hi):
        strength = self.request["audio_cover_strength"]
        source = [_slice_padded(channel, lo, hi) for channel in self.source]
        if strength <= 0.0:
            return source
        phrase = apply_edge_fades(list(self.phrase.window(lo, hi)), lo, self.total)
        if strength >= 1.0:
            return phrase
        keep = 1.0 - strength
        return [list(map(add, map(mul, s, repeat(keep)), map(mul, p, repeat(strength))))
                for s, p in zip(source, phrase)]

    def _block_repaint(self, lo, hi):
        start, end = self.region
        source = [self.source[c][lo:hi].tolist() for c in range(2)]
        a, b = max(lo, start), min(hi, end)
        if a >= b:
            return source
        phrase = self.phrase.window(a, b)
        fade = min(CROSSFADE, (end - start) // 2)
        weights = [self._repaint_weight(f, start, end, fade) for f in range(a, b)] if fade else [1.0] * (b - a)
        for channel in range(2):
            original = source[channel][a - lo:b - lo]
            mixed = list(map(add, original, map(mul, weights, map(sub, phrase[channel], original))))
            source[channel][a - lo:b - lo] = mixed
        return source

    def _repaint_weight(self, frame, start, end, fade):
        weight = 1.0
        if frame - start < fade:
            weight = (frame - start) / fade
        if end < self.total and end - frame <= fade:
            weight = min(weight, (end - frame - 1) / fade)
        return max(0.0, weight)

    def _block_extend(self, lo, hi):
        split = self.source_frames
        out = [[], []]
        if lo < split:
            for channel in range(2):
                out[channel] = self.source[channel][lo:min(hi, split)].tolist()
        a = max(lo, split)
        if a < hi:
            phrase = self.phrase.window(a, hi)
            gains = [min(1.0, (f - split) / CROSSFADE) * self.extend_gain for f in range(a, min(hi, split + CROSSFADE))]
            gains.extend(repeat(self.extend_gain, hi - a - len(gains)))
            for frame in range(max(a, self.total - FADE), hi):
                gains[frame - a] *= max(0.0, (self.total - frame - 1) / FADE)
            for channel in range(2):
                out[channel].extend(map(mul, phrase[channel], gains))
        return out

    def _beat_of(self, frame):
        beat = int(frame // self.grid.beat_frames)
        if self.grid.beat_start(beat) > frame:
            beat -= 1
        elif self.grid.beat_start(beat + 1) <= frame:
            beat += 1
        return beat

    def _block_lego(self, lo, hi):
        block = list(self.phrase.window(lo, hi))
        if self.beat_gains:
            gains = self._gain_curve(lo, hi, self.beat_gains, self._beat_of, self.grid.beat_start, 0.2)
            block = [list(map(mul, channel, gains)) for channel in block]
        return apply_edge_fades(block, lo, self.total)
