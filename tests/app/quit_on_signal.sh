#!/usr/bin/env bash
# Starts a GUI program, waits until it has a window, sends it a signal and expects a clean exit (code 0)
# within ten seconds (generous: CI runs many tests at once). Usage: quit_on_signal.sh <program> <TERM|INT> <expected window title>
set -u
program="$1" signal="$2" title="$3"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A runtime folder of its own: the user's running program (whose lock lies in theirs) is not found.
mkdir -m 700 "$home/run"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" TMPDIR="$home" XDG_RUNTIME_DIR="$home/run"

"$program" > "$home/out.log" 2>&1 &
pid=$!

# A window that goes away while xwininfo walks the tree makes it fail: the loop simply asks again.
found=0
for _ in $(seq 1 300); do
    if xwininfo -root -tree 2>/dev/null | grep -q "\"$title\""; then found=1; break; fi
    sleep 0.1
done
if [ "$found" -ne 1 ]; then
    echo "no window titled '$title' appeared"; cat "$home/out.log"; kill -9 "$pid"; exit 1
fi

kill "-$signal" "$pid"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "still running ten seconds after SIG$signal"; cat "$home/out.log"; kill -9 "$pid"; exit 1
fi

wait "$pid"
code=$?
cat "$home/out.log"
echo "exit code $code after SIG$signal"
[ "$code" -eq 0 ]
