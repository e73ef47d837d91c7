#!/usr/bin/env python3
"""Checks the folder layering over the project's #include lines; exits non-zero on any violation.
Usage: check-layering.py [source root]   (default: the repository this script lives in)

A folder may include its own headers, those of any folder on a lower floor and those of its own floor;
never a folder above it. A test or benchmark folder named after a library folder (tests/mixer/) stands
on that folder's floor, so a library's tests build on nothing above the library.
"""
import pathlib
import re
import sys

DEFAULT_ROOT = pathlib.Path(__file__).resolve().parent.parent

# The floors, lowest first.
FLOORS = [
    {"platform", "base"},                     # the Linux layer and the services every subsystem uses
    {"audio_engine"},                         # the audio engine: edit model, plug-ins, playback, rendering
    {"engine"},                               # the engine facade DawEngine and the project model
    {"ai", "mixer", "analysis", "editors"},   # the subsystems built on the facade
    {"app", "launcher"},                      # the two programs
]

# The shared look-and-feel builds on the ground floor only and serves the GUI folders; the headless
# libraries below them never include it.
UI = "ui"
UI_USERS = {"ai", "mixer", "analysis", "editors", "app", "launcher"}

# Folders that sit on top of everything (their own sub-folders, such as tests/mixer/, are placed on the
# floor of the folder they are named after).
TOP = {"tests", "bench"}

# The facade builds on a few headless pieces of the subsystems above it: the node-graph document, the
# program's processor types and plug-in window hook, and the tempo, downbeat and transient detection.
# Each is named here so any new upward include fails until it is argued for.
ALLOWED_UPWARD = {
    "engine": {
        "ai/JobRecords.h",
        "ai/NativeNodeGraph.h",
        "analysis/ClipTempoKeys.h",
        "analysis/FirstDownbeatDetection.h",
        "analysis/TempoDetection.h",
        "analysis/TransientDetection.h",
        "mixer/AnalogFilterPlugin.h",
        "mixer/DawUIBehaviour.h",
        "mixer/DoublePrecisionMixBusPlugin.h",
        "mixer/MidiRouteSlots.h",
    },
}

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".mm"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def floor_of(folder):
    for index, floor in enumerate(FLOORS):
        if folder in floor:
            return index
    if folder == UI:
        return 0.5
    return None


def effective_folder(relative):
    """The folder whose floor a source file stands on: tests/mixer/X.cpp stands on mixer's floor."""
    parts = relative.parts
    if parts[0] in TOP:
        if len(parts) > 2 and (floor_of(parts[1]) is not None):
            return parts[1]
        return None
    return parts[0]


def violation(folder, target_folder, include):
    if target_folder == folder or floor_of(target_folder) is None:
        return None
    if include in ALLOWED_UPWARD.get(folder, set()):
        return None
    if target_folder == UI:
        if folder in UI_USERS:
            return None
        return "only the GUI folders (" + ", ".join(sorted(UI_USERS)) + ") use the shared look-and-feel"
    if folder == UI:
        if floor_of(target_folder) == 0:
            return None
        return "the shared look-and-feel builds on platform/ and base/ only"
    if floor_of(target_folder) > floor_of(folder):
        return target_folder + "/ is on a higher floor than " + folder + "/"
    return None


def main(root):
    known = {name for floor in FLOORS for name in floor} | {UI}
    problems = []
    sources = [path for top in sorted(known | TOP) for path in sorted((root / top).rglob("*"))
               if path.suffix in SOURCE_SUFFIXES and path.is_file()]
    for path in sources:
        relative = path.relative_to(root)
        folder = effective_folder(relative)
        if folder is None:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            include = match.group(1)
            target_folder = include.split("/", 1)[0]
            if "/" not in include or target_folder not in known:
                continue  # the folder's own relative includes, system and library headers
            reason = violation(folder, target_folder, include)
            if reason:
                line = text.count("\n", 0, match.start()) + 1
                problems.append(f"{relative}:{line}: includes \"{include}\": {reason}")

    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-layering: {len(problems)} include(s) break the layering "
              "(platform, base < audio_engine < engine < ai, mixer, analysis, editors < app, launcher)",
              file=sys.stderr)
        return 1
    print("check-layering: every include respects the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_ROOT))
