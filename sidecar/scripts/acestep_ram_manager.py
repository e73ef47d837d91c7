#!/usr/bin/env python3
"""Manager server of the AI sidecar stand-in (default port 8001)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tolvan_standin.cli import run_manager  # noqa: E402

if __name__ == "__main__":
    run_manager()
