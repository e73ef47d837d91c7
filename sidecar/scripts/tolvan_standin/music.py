"""Music grid shared by audio synthesis and MIDI generation: tempo, metre, key and the four-bar progression."""

import re

SAMPLE_RATE = 48000
NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
MAJOR_STEPS = (0, 2, 4, 5, 7, 9, 11)
MINOR_STEPS = (0, 2, 3, 5, 7, 8, 10)
# Scale-degree roots of the phrase's bars: I-vi-IV-V in major, i-VI-III-VII in minor.
MAJOR_PROGRESSION = (0, 5, 3, 4)
MINOR_PROGRESSION = (0, 5, 2, 6)


def parse_root(text):
    """Pitch class of a root name such as "C", "F#", "Bb"; None when unreadable."""
    match = re.fullmatch(r"\s*([A-Ga-g])\s*([#b]*)\s*", text or "")
    if not match:
        return None
    pitch = NOTE_NAMES[match.group(1).upper()]
    pitch += match.group(2).count("#") - match.group(2).count("b")
    return pitch % 12


def parse_key(key_scale):
    """(root pitch class, is_minor) from text such as "A minor"; C major when unreadable."""
    match = re.fullmatch(r"\s*([A-Ga-g][#b]*)\s*(major|minor|maj|min|m)?\s*", key_scale or "", re.IGNORECASE)
    if not match:
        return 0, False
    root = parse_root(match.group(1))
    if root is None:
        return 0, False
    mode = (match.group(2) or "major").lower()
    return root, mode in ("minor", "min", "m")


def beats_per_bar(time_signature):
    match = re.match(r"\s*(\d+)", time_signature or "")
    if match:
        value = int(match.group(1))
        if 1 <= value <= 16:
            return value
    return 4


class Grid:
    """Bar and beat positions in frames; bar k starts at round(k x bar length), so the tempo never drifts."""

    def __init__(self, bpm, time_signature, key_scale, rate=SAMPLE_RATE):
        self.rate = rate
        self.bpm = float(bpm)
        self.beats_per_bar = beats_per_bar(time_signature)
        self.beat_frames = 60.0 / self.bpm * rate
        self.bar_frames = self.beat_frames * self.beats_per_bar
        self.root, self.minor = parse_key(key_scale)
        self.steps = MINOR_STEPS if self.minor else MAJOR_STEPS
        self.progression = MINOR_PROGRESSION if self.minor else MAJOR_PROGRESSION

    def bar_start(self, bar):
        return int(round(bar * self.bar_frames))

    def beat_start(self, beat):
        return int(round(beat * self.beat_frames))

    def degree_pitch(self, degree, base):
        """MIDI pitch of a scale degree (0-based, may exceed 6) above the octave base."""
        octave, index = divmod(degree, 7)
        return base + self.root + self.steps[index] + 12 * octave

    def chord(self, bar, base=48):
        degree = self.progression[bar % 4]
        return [self.degree_pitch(degree + step, base) for step in (0, 2, 4)]


def midi_to_hz(pitch):
    return 440.0 * 2.0 ** ((pitch - 69) / 12.0)
