#!/bin/sh
# Sets up the AI runtime of the sidecar stand-in: an offline virtual environment, no downloads.
set -eu
exec 2>&1

say() { printf '[setup] %s\n' "$*"; }
fail() { printf '[setup][ERR] %s\n' "$2"; exit "$1"; }

say "Tolvan AI runtime setup (stand-in, offline)"
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
cd "$ROOT"

command -v python3 >/dev/null 2>&1 || fail 10 "python3 not found"

if [ -n "${TOLVAN_STANDIN_SETUP_EXIT:-}" ]; then
    exit "$TOLVAN_STANDIN_SETUP_EXIT"
fi

ACE=third_party/ACE-Step-1.5
mkdir -p "$ACE/outputs" logs || fail 13 "cannot create $ACE/outputs and logs"

if [ "${TOLVAN_STANDIN_SETUP_NO_PYTHON:-}" = "1" ]; then
    say "skipping the virtual environment (TOLVAN_STANDIN_SETUP_NO_PYTHON=1)"
    exit 0
fi

if [ -n "${TOLVAN_STANDIN_SETUP_SLEEP_S:-}" ]; then
    sleep "$TOLVAN_STANDIN_SETUP_SLEEP_S"
fi

say "creating virtual environment $ACE/.venv"
rm -rf "$ACE/.venv.partial"
python3 -m venv --without-pip "$ACE/.venv.partial" || fail 11 "python3 -m venv failed"
rm -rf "$ACE/.venv"
mv "$ACE/.venv.partial" "$ACE/.venv" || fail 11 "cannot move the virtual environment into place"

"$ACE/.venv/bin/python" -c "import json, http.server, ast, hashlib, struct" \
    || fail 12 "the new runtime cannot import the standard library"

say "AI runtime ready: $ACE/.venv/bin/python"
say "stand-in runtime: no models are installed or needed"
exit 0
