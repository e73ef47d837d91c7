#!/usr/bin/env python3
"""Lists the node types of custom node packages by reading their sources; never imports or runs them."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tolvan_standin.scanner import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
