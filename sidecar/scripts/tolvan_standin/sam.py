"""Prompted two-stem separation: a band split picked by the prompt, gated by time spans.

Target is rounded to float32 first and the residual is float32(source - target), so the two stems sum to the
source within one float32 rounding of the residual, and exactly wherever the target is zero.
"""

import hashlib
import json
import math
import time
from array import array
from itertools import accumulate, chain, islice, repeat
from operator import mul, sub

# Longest run handled by one builtin call, so HTTP threads get the interpreter lock within milliseconds.
SEGMENT = 96000


class SamError(Exception):
    pass


def band_for_prompt(prompt):
    """(low cut Hz or None, high cut Hz or None) of the target band."""
    words = prompt.lower()
    if any(w in words for w in ("kick", "bass", "sub")):
        return None, 150.0
    if any(w in words for w in ("snare", "clap")):
        return 150.0, 5000.0
    if any(w in words for w in ("hat", "cymbal")):
        return 5000.0, None
    if any(w in words for w in ("vocal", "voice", "singer")):
        return 300.0, 3400.0
    bands = ((80.0, 400.0), (150.0, 1000.0), (500.0, 2500.0), (1000.0, 6000.0), (2500.0, None))
    return bands[hashlib.sha256(words.strip().encode()).digest()[0] % len(bands)]


def parse_spans(value):
    if isinstance(value, str):
        text = value.strip() or "[]"
        try:
            value = json.loads(text)
        except ValueError as err:
            raise SamError("Bad spans_json: %s" % err)
    if not isinstance(value, list):
        raise SamError("Bad spans_json: not an array")
    spans = []
    for index, span in enumerate(value):
        if not (isinstance(span, list) and len(span) == 3 and span[0] in ("+", "-")):
            raise SamError("Bad spans_json: span %d is not [\"+\" or \"-\", start, end]" % index)
        start, end = span[1], span[2]
        for number in (start, end):
            if isinstance(number, bool) or not isinstance(number, (int, float)) or not math.isfinite(number):
                raise SamError("Bad spans_json: span %d has a non-numeric time" % index)
        if start < 0 or end <= start:
            raise SamError("Bad spans_json: span %d must have 0 <= start < end" % index)
        spans.append((span[0], float(start), float(end)))
    return spans


class Separator:
    """Filters on block means (a box filter), joined by straight lines at a quarter of the rate and held
    over the last few frames: the per-frame work is about one running sum and one subtraction, which keeps
    a 30 s stereo split well under two seconds in plain Python.
    """

    def __init__(self, audio, prompt, spans):
        self.audio = audio
        self.rate = audio.rate
        self.frames = audio.frames
        low, high = band_for_prompt(prompt)
        if low is None:
            self.kind, upper = "low", high
        elif high is None:
            self.kind, upper = "high", low
        else:
            self.kind, upper = "band", high
        step = max(1, int(round(0.35 * self.rate / upper)))
        if step >= 8:
            step = 4 * int(round(step / 4.0))
        self.step = step
        self.hold = 4 if step >= 8 else step
        self.low_width = 1
        if self.kind == "band":
            self.low_width = max(1, int(round(0.35 * self.rate / low / step))) | 1
        self.block = max(1, SEGMENT // step) * step
        self.ramp = max(1, int(round(0.01 * self.rate)))
        self.plus = [(int(round(s * self.rate)), int(round(e * self.rate))) for sign, s, e in spans if sign == "+"]
        self.minus = [(int(round(s * self.rate)), int(round(e * self.rate))) for sign, s, e in spans if sign == "-"]

    # -- filtering ------------------------------------------------------------------------------------------------

    def _knots(self, channel):
        """Block means centred on every step-th frame (band: minus their low-rate moving average)."""
        step, half = self.step, self.step // 2
        count = self.frames // step + 2
        padded = array("f", bytes(4 * half)) + channel + array("f", bytes(4 * (count * step - self.frames - half)))
        knots = []
        segment = max(1, SEGMENT // step) * step
        for start in range(0, count * step, segment):
            end = min(count * step, start + segment)
            if step >= 16:
                sums = map(sum, map(padded.__getitem__, map(slice, range(start, end, step),
                                                                range(start + step, end + step, step))))
            else:
                running = list(accumulate(padded[start:end], initial=0.0))
                sums = map(sub, running[step::step], running[:-step:step])
            knots.extend(map(mul, sums, repeat(1.0 / step)))
            time.sleep(0)
        if self.kind == "band" and self.low_width > 1:
            width, margin = self.low_width, self.low_width // 2
            running = list(accumulate(chain((0.0,), [0.0] * margin, knots, [0.0] * margin)))
            smooth = map(mul, map(sub, running[width:], running[:-width]), repeat(1.0 / width))
            knots = list(map(sub, knots, smooth))
        return knots

    def _interpolated(self, knots, lo, hi):
        """Frames [lo, hi) (lo a multiple of step): knots joined by lines at rate/hold, held hold frames."""
        step, hold = self.step, self.hold
        first, last = lo // step, (hi - 1) // step + 1
        values = knots[first:last + 1]
        if step > hold:
            factor = step // hold
            increments = map(mul, map(sub, values[1:], values[:-1]), repeat(1.0 / factor))
            ramps = chain.from_iterable(map(repeat, increments, repeat(factor)))
            values = list(accumulate(ramps, initial=values[0]))
        held = chain.from_iterable(map(repeat, values, repeat(hold)))
        return array("f", islice(held, hi - lo))

    # -- span gate ------------------------------------------------------------------------------------------------

    def _gate(self, lo, hi):
        if not self.plus and not self.minus:
            return None
        size = hi - lo
        gate = [0.0] * size if self.plus else [1.0] * size
        ramp = self.ramp
        for start, end in self.plus:
            edge = min(ramp, (end - start) // 2)
            a, b = max(start + edge, lo), min(end - edge, hi)
            if a < b:
                gate[a - lo:b - lo] = [1.0] * (b - a)
        for start, end in self.plus:
            edge = min(ramp, (end - start) // 2)
            for frame in chain(range(max(start, lo), min(start + edge, hi)), range(max(end - edge, lo), min(end, hi))):
                inside = min(frame - start, end - 1 - frame)
                gate[frame - lo] = max(gate[frame - lo], inside / edge)
        for start, end in self.minus:
            a, b = max(start, lo), min(end, hi)
            if a < b:
                gate[a - lo:b - lo] = [0.0] * (b - a)
        for start, end in self.minus:
            for frame in chain(range(max(start - ramp, lo), min(start, hi)), range(max(end, lo), min(end + ramp, hi))):
                distance = start - frame if frame < start else frame - end + 1
                gate[frame - lo] = min(gate[frame - lo], distance / ramp)
        return gate

    def blocks(self):
        """Yields (lo, targets, residuals): per-channel float32 arrays of one block."""
        knots = [self._knots(channel) for channel in self.audio.channels]
        for lo in range(0, self.frames, self.block):
            hi = min(self.frames, lo + self.block)
            gate = self._gate(lo, hi)
            targets, residuals = [], []
            for channel, channel_knots in zip(self.audio.channels, knots):
                source = channel[lo:hi]
                smooth = self._interpolated(channel_knots, lo, hi)
                if self.kind == "high":
                    if gate is None:
                        # The low band is the residual itself; the target is the rest, rounded once.
                        target = array("f", map(sub, source, smooth))
                        targets.append(target)
                        residuals.append(smooth)
                        continue
                    target = array("f", map(mul, map(sub, source, smooth), gate))
                else:
                    target = smooth if gate is None else array("f", map(mul, smooth, gate))
                targets.append(target)
                residuals.append(array("f", map(sub, source, target)))
            yield lo, targets, residuals
