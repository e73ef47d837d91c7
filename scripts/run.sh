#!/usr/bin/env bash
# Installs what is missing, builds Release into build/, lays out the install folder
# (install/: the programs, scripts/, assets/, logs/) and starts Tolvan from it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

tolvan_install_deps

build_dir="${TOLVAN_BUILD_DIR:-$TOLVAN_ROOT/build}"
install_dir="${TOLVAN_INSTALL_DIR:-$TOLVAN_ROOT/install}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tolvan-ccache}"

tolvan_configure_and_build "$build_dir" Release
cmake --install "$build_dir" --prefix "$install_dir"

cd "$install_dir"
exec ./Tolvan "$@"
