# Shared by run.sh and test.sh: the source root, the build folder and the dependency check.
TOLVAN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOLVAN_JOBS="${TOLVAN_JOBS:-$(nproc)}"

tolvan_install_deps() {
    bash "$TOLVAN_ROOT/scripts/install-deps.sh"
}

# configure_and_build <build-dir> <build-type> [extra cmake args...]
tolvan_configure_and_build() {
    local build_dir="$1" build_type="$2"
    shift 2
    cmake -S "$TOLVAN_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" "$@"
    cmake --build "$build_dir" --parallel "$TOLVAN_JOBS"
}
