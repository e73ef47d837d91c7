"""WAV reading (PCM and float, plain or extensible) and float32 writing through a temporary file."""

import os
import re
import secrets
import struct
import sys
from array import array
from itertools import repeat
from operator import mul

MAX_SECONDS = 600.0
MAX_BYTES = 512 * 1024 * 1024
TAG_PCM = 1
TAG_FLOAT = 3
TAG_EXTENSIBLE = 0xFFFE


class WavError(ValueError):
    pass


class Audio:
    """Float32 samples per channel, each an array('f') of equal length."""

    def __init__(self, rate, channels):
        self.rate = rate
        self.channels = channels

    @property
    def frames(self):
        return len(self.channels[0]) if self.channels else 0

    @property
    def channel_count(self):
        return len(self.channels)


def _little_endian(arr):
    if sys.byteorder == "big":
        arr.byteswap()
    return arr


def _scaled(values, scale):
    return array("f", map(mul, values, repeat(scale)))


def _decode_samples(data, tag, bits):
    if tag == TAG_FLOAT and bits == 32:
        return _little_endian(array("f", data))
    if tag == TAG_FLOAT and bits == 64:
        return array("f", _little_endian(array("d", data)))
    if tag == TAG_PCM and bits == 16:
        return _scaled(_little_endian(array("h", data)), 1.0 / 32768.0)
    if tag == TAG_PCM and bits == 24:
        count = len(data) // 3
        widened = bytearray(count * 4)
        widened[1::4] = data[0::3]
        widened[2::4] = data[1::3]
        widened[3::4] = data[2::3]
        return _scaled(_little_endian(array("i", bytes(widened))), 1.0 / 2147483648.0)
    if tag == TAG_PCM and bits == 32:
        return _scaled(_little_endian(array("i", data)), 1.0 / 2147483648.0)
    if tag == TAG_PCM and bits == 8:
        return array("f", ((b - 128) / 128.0 for b in data))
    raise WavError("unsupported sample format (tag %d, %d bits)" % (tag, bits))


def _parse_fmt(chunk):
    if len(chunk) < 16:
        raise WavError("fmt chunk too short")
    tag, channels, rate, _byte_rate, block_align, bits = struct.unpack("<HHIIHH", chunk[:16])
    if tag == TAG_EXTENSIBLE:
        if len(chunk) < 40:
            raise WavError("extensible fmt chunk too short")
        tag = struct.unpack("<H", chunk[24:26])[0]
    if tag not in (TAG_PCM, TAG_FLOAT):
        raise WavError("unsupported format tag %d" % tag)
    if not 1 <= channels <= 8:
        raise WavError("%d channels (1 to 8 supported)" % channels)
    if not 8000 <= rate <= 192000:
        raise WavError("sample rate %d Hz (8 to 192 kHz supported)" % rate)
    if bits not in (8, 16, 24, 32, 64) or block_align != channels * bits // 8:
        raise WavError("inconsistent block alignment")
    return tag, channels, rate, bits


def parse_wav(blob):
    """Decodes a whole WAV file held in memory into an Audio."""
    if len(blob) > MAX_BYTES:
        raise WavError("file larger than 512 MiB")
    if len(blob) < 12 or blob[0:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise WavError("not a RIFF/WAVE file")
    fmt = None
    data = None
    pos = 12
    while pos + 8 <= len(blob):
        cid = blob[pos:pos + 4]
        size = struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = _parse_fmt(body)
        elif cid == b"data":
            data = body
            if fmt is not None:
                break
        pos += 8 + size + (size & 1)
    if fmt is None:
        raise WavError("no fmt chunk")
    if data is None:
        raise WavError("no data chunk")
    tag, channel_count, rate, bits = fmt
    block = channel_count * bits // 8
    frames = len(data) // block
    if frames > MAX_SECONDS * rate:
        raise WavError("longer than 600 s")
    samples = _decode_samples(bytes(data[:frames * block]), tag, bits)
    audio = Audio(rate, [samples[c::channel_count] for c in range(channel_count)])
    if frames == 0:
        audio.channels = [array("f") for _ in range(channel_count)]
    return audio


def read_wav(path):
    try:
        if not os.path.isfile(path):
            raise WavError("not an existing regular file")
        if os.path.getsize(path) > MAX_BYTES:
            raise WavError("file larger than 512 MiB")
        with open(path, "rb") as handle:
            blob = handle.read(MAX_BYTES + 1)
    except OSError as err:
        raise WavError(err.strerror or str(err))
    return blob, parse_wav(blob)


def float_header(rate, channel_count, frames):
    """RIFF, fmt (18 bytes, IEEE float), fact and the data chunk header."""
    data_bytes = frames * channel_count * 4
    fmt = struct.pack("<HHIIHHH", TAG_FLOAT, channel_count, rate, rate * channel_count * 4,
                      channel_count * 4, 32, 0)
    riff_size = 4 + (8 + len(fmt)) + (8 + 4) + (8 + data_bytes)
    return (b"RIFF" + struct.pack("<I", riff_size) + b"WAVE"
            + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"fact" + struct.pack("<II", 4, frames)
            + b"data" + struct.pack("<I", data_bytes))


def interleave(channel_blocks):
    """array('f') of interleaved frames from equal-length per-channel sequences."""
    count = len(channel_blocks)
    frames = len(channel_blocks[0])
    if count == 1:
        return array("f", channel_blocks[0])
    out = array("f", bytes(4 * frames * count))
    for index, block in enumerate(channel_blocks):
        out[index::count] = block if isinstance(block, array) and block.typecode == "f" else array("f", block)
    return out


TEMPORARY_NAME = re.compile(r"\.standin-[0-9]+-[A-Za-z0-9._-]+-[0-9a-f]{16}\.tmp")


def is_writer_temporary(name):
    """True for the name of a FloatWavWriter's temporary file."""
    return TEMPORARY_NAME.fullmatch(name) is not None


class FloatWavWriter:
    """Streams a float32 WAV into a hidden temporary file beside its final name."""

    def __init__(self, folder, rate, channel_count, frames, tag="w"):
        self.folder = folder
        self.rate = rate
        self.channel_count = channel_count
        self.frames = frames
        self.written = 0
        # A random name, created exclusively and never through a symlink: the folder may be one a client
        # named, and a planted link must not redirect the write.
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_CLOEXEC", 0)
        for _attempt in range(8):
            self.temp_path = os.path.join(folder, ".standin-%d-%s-%s.tmp" % (os.getpid(), tag, secrets.token_hex(8)))
            try:
                descriptor = os.open(self.temp_path, flags, 0o644)
                break
            except FileExistsError:
                continue
        else:
            raise WavError("cannot create a temporary file in %s" % folder)
        self.handle = os.fdopen(descriptor, "wb")
        self.handle.write(float_header(rate, channel_count, frames))

    def write_block(self, channel_blocks):
        """Per-channel sample sequences, or already interleaved little-endian float32 bytes."""
        if isinstance(channel_blocks, (bytes, bytearray)):
            self.written += len(channel_blocks) // (4 * self.channel_count)
            self.handle.write(channel_blocks)
            return
        samples = interleave(channel_blocks)
        self.written += len(samples) // self.channel_count
        _little_endian(samples)
        self.handle.write(samples.tobytes())

    def close(self):
        if self.handle is not None:
            self.handle.close()
            self.handle = None
        if self.written != self.frames:
            self.discard()
            raise WavError("wrote %d frames, expected %d" % (self.written, self.frames))

    def commit_replace(self, final_path):
        self.close()
        os.replace(self.temp_path, final_path)
        self.temp_path = None
        return final_path

    def commit_no_clobber(self, stem_path):
        """Hard-links to stem_path, or to stem_2, stem_3 ... when taken; never replaces a file."""
        self.close()
        base, ext = os.path.splitext(stem_path)
        candidate = stem_path
        index = 1
        while True:
            try:
                os.link(self.temp_path, candidate)
                break
            except FileExistsError:
                index += 1
                candidate = "%s_%d%s" % (base, index, ext)
        os.unlink(self.temp_path)
        self.temp_path = None
        return candidate

    def discard(self):
        if self.handle is not None:
            self.handle.close()
            self.handle = None
        if self.temp_path:
            try:
                os.unlink(self.temp_path)
            except OSError:
                pass
            self.temp_path = None
