"""The layering check passes a tree that keeps the floors and names every include that breaks them."""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layering.py"


class LayeringCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def write(self, relative, *includes):
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join(f'#include "{include}"\n' for include in includes) + "int x;\n")

    def check(self):
        run = subprocess.run([sys.executable, str(SCRIPT), str(self.root)], capture_output=True, text=True)
        return run.returncode, run.stderr

    def test_downward_and_same_floor_includes_pass(self):
        self.write("base/Log.h", "platform/Platform.h")
        self.write("audio_engine/model/Edit.cpp", "model/Track.h", "base/Log.h")
        self.write("engine/Facade.cpp", "audio_engine/AudioEngine.h", "base/Log.h", "engine/Facade.h")
        self.write("mixer/Strip.cpp", "engine/Facade.h", "ai/Bridge.h", "ui/LookAndFeel.h")
        self.write("app/Main.cpp", "mixer/Strip.h", "launcher/Shared.h", "ui/LookAndFeel.h")
        self.write("ui/LookAndFeel.cpp", "platform/Platform.h")
        self.write("tests/mixer/StripTests.cpp", "mixer/Strip.h", "tests/support/TestSupport.h")
        self.write("tests/support/TestSupport.cpp", "app/Anything.h")
        self.write("bench/Bench.cpp", "app/Main.h")
        self.assertEqual(self.check(), (0, ""))

    def test_each_upward_include_fails_with_its_file_and_line(self):
        cases = [
            ("base/Log.cpp", "app/Console.h"),
            ("platform/Platform.cpp", "audio_engine/AudioEngine.h"),
            ("audio_engine/model/Edit.cpp", "engine/DawEngine.h"),
            ("engine/Facade.cpp", "mixer/MixerPanel.h"),
            ("analysis/Tempo.cpp", "app/MainComponent.h"),
            ("editors/Timeline.cpp", "launcher/Launcher.h"),
            ("engine/Facade.cpp", "ui/LookAndFeel.h"),
            ("audio_engine/plugins/Plugin.cpp", "ui/LookAndFeel.h"),
            ("ui/LookAndFeel.cpp", "engine/DawEngine.h"),
            ("tests/audio_engine/RenderTests.cpp", "mixer/MixBus.h"),
        ]
        for source, include in cases:
            with self.subTest(source=source, include=include):
                self.tearDown()
                self.setUp()
                self.write(source, "base/Log.h", include)
                code, errors = self.check()
                self.assertEqual(code, 1)
                self.assertIn(f'{source}:2: includes "{include}"', errors)

    def test_the_facades_named_reaches_upward_pass_and_no_others(self):
        self.write("engine/Facade.cpp", "mixer/DoublePrecisionMixBusPlugin.h", "analysis/TempoDetection.h")
        self.assertEqual(self.check()[0], 0)
        self.write("engine/Other.cpp", "mixer/MixBusProcessor.h")
        code, errors = self.check()
        self.assertEqual(code, 1)
        self.assertIn('engine/Other.cpp:1: includes "mixer/MixBusProcessor.h"', errors)

    def test_the_repository_itself_keeps_the_layering(self):
        run = subprocess.run([sys.executable, str(SCRIPT)], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)


if __name__ == "__main__":
    unittest.main()
