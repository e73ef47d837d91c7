#!/usr/bin/env bash
# Installs what is missing, builds everything with ccache and runs the whole test suite under Xvfb.
# Exits non-zero on any failure. Build folder: build/ (override with TOLVAN_BUILD_DIR).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

tolvan_install_deps

# No folder includes one above it (the layering is described in the script).
python3 "$TOLVAN_ROOT/scripts/check-layering.py"

build_dir="${TOLVAN_BUILD_DIR:-$TOLVAN_ROOT/build}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tolvan-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths below the source root are hashed relative to it, so clones and worktrees share the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$TOLVAN_ROOT}"
export CCACHE_NOHASHDIR=1

start=$(date +%s)
tolvan_configure_and_build "$build_dir" Release
echo "test.sh: build took $(( $(date +%s) - start )) s"

cd "$build_dir"
xvfb-run -a -s "-screen 0 1600x1000x24" \
    ctest --output-on-failure --parallel "$TOLVAN_JOBS" --timeout 600 "$@"
echo "test.sh: build and tests took $(( $(date +%s) - start )) s"
