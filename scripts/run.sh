#!/usr/bin/env bash
# Installs what is missing, builds the two programs (Release, into build/), lays out the install folder
# (install/: the programs, scripts/, assets/, logs/, third_party/) and starts from it:
#   scripts/run.sh                       the launcher, which sets up the AI runtime, starts the sidecar
#                                        and then the workstation
#   scripts/run.sh --project FILE ...    the workstation directly with these arguments ("--project",
#                                        "--script"); relative paths are taken from the calling folder
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

tolvan_install_deps

build_dir="${TOLVAN_BUILD_DIR:-$TOLVAN_ROOT/build}"
install_dir="${TOLVAN_INSTALL_DIR:-$TOLVAN_ROOT/install}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tolvan-ccache}"

# The programs only: tests and benchmarks are built by test.sh.
cmake -S "$TOLVAN_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "$TOLVAN_JOBS" --target Tolvan TolvanLauncher
cmake --install "$build_dir" --prefix "$install_dir"

if [ $# -eq 0 ]; then
    cd "$install_dir"
    exec ./TolvanLauncher
fi

# The file after "--project" or "--script" is resolved against the caller's folder before the change
# of folder below.
args=()
expect_path=0
for arg in "$@"; do
    if [ "$expect_path" -eq 1 ] && [ -n "$arg" ] && [ "${arg#/}" = "$arg" ]; then
        arg="$PWD/$arg"
    fi
    expect_path=0
    case "$arg" in
        --project|--script) expect_path=1 ;;
    esac
    args+=("$arg")
done

cd "$install_dir"
exec ./Tolvan "${args[@]}"
