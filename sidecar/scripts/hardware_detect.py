#!/usr/bin/env python3
"""Reports CPU, memory and NVIDIA GPU of this machine as the launcher's hardware profile."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tolvan_standin.hardware import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
