"""WAV input formats the stand-in reads, and the float32 layout it writes."""

import struct
import unittest
from array import array

import standin_support  # noqa: F401  (puts the scripts folder on the path)
from tolvan_standin.wavio import WavError, float_header, parse_wav


def riff(fmt_chunk, data, extra_chunks=b""):
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt_chunk)) + fmt_chunk + extra_chunks
    body += b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def fmt(tag, channels, rate, bits):
    block = channels * bits // 8
    return struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)


def extensible(subtag, channels, rate, bits):
    guid = struct.pack("<H", subtag) + b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
    return fmt(0xFFFE, channels, rate, bits) + struct.pack("<HHI", 22, bits, 3) + guid


class WavInputTest(unittest.TestCase):
    def test_formats_decode_to_the_same_values(self):
        values = [0.0, 0.5, -0.5, -1.0]
        pcm16 = array("h", [int(v * 32768) if v > -1 else -32768 for v in values]).tobytes()
        pcm24 = b"".join(struct.pack("<i", int(v * 8388608) if v > -1 else -8388608)[:3] for v in values)
        pcm32 = array("i", [int(v * 2147483648) if v > -1 else -2147483648 for v in values]).tobytes()
        cases = [
            ("pcm16", riff(fmt(1, 1, 44100, 16), pcm16)),
            ("pcm24", riff(fmt(1, 1, 44100, 24), pcm24, b"LIST" + struct.pack("<I", 3) + b"abc\x00")),
            ("pcm32", riff(fmt(1, 1, 44100, 32), pcm32)),
            ("float32", riff(fmt(3, 1, 44100, 32), array("f", values).tobytes())),
            ("float64", riff(fmt(3, 1, 44100, 64), array("d", values).tobytes())),
            ("extensible float", riff(extensible(3, 1, 44100, 32), array("f", values).tobytes())),
            ("extensible pcm16", riff(extensible(1, 1, 44100, 16), pcm16)),
        ]
        for name, blob in cases:
            with self.subTest(format=name):
                audio = parse_wav(blob)
                self.assertEqual((audio.rate, audio.channel_count), (44100, 1))
                self.assertEqual(list(audio.channels[0]), values)

    def test_refusals(self):
        for name, blob in (("not riff", b"hello world!"), ("9 channels", riff(fmt(1, 9, 44100, 16), b"")),
                           ("4 kHz", riff(fmt(1, 1, 4000, 16), b"")), ("mp3 tag", riff(fmt(85, 1, 44100, 16), b"")),
                           ("no data", riff(fmt(1, 1, 44100, 16), b"")[:-8])):
            with self.subTest(case=name):
                with self.assertRaises(WavError):
                    parse_wav(blob)

    def test_float_header_layout(self):
        header = float_header(48000, 2, 10)
        self.assertEqual(len(header), 58)
        self.assertEqual((header[38:42], header[50:54]), (b"fact", b"data"))
        self.assertEqual(struct.unpack("<HHI", header[20:28]), (3, 2, 48000))
        self.assertEqual(struct.unpack("<I", header[4:8])[0], 50 + 80)


if __name__ == "__main__":
    unittest.main()
