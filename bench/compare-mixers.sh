#!/usr/bin/env bash
# Times the program's mixing against plain command-line mixers on the same generated stems, every run on
# one pinned core, and reports multiples of real time and the ratios.
#
#   bash bench/compare-mixers.sh [build folder]
#
# Measured (the median of RUNS runs each, after one untimed run that fills the page cache):
#   export         our master export of the stems (set up first, the export alone timed)
#   whole          our whole process: start, project set-up, import of every stem, export (wall clock).
#                  The import copies every stem into the project (on a file system with shared blocks,
#                  XFS or Btrfs, that costs next to nothing) without waiting for the disk.
#   save after the imports, and SAVE_WAIT seconds (60) later: the first save of the project, which waits
#                  until every imported copy is on disk (one run each; not a multiple of real time)
#   export+filter  our export with the analog filter (drive on) before the fader of every track
#   ecasound       ecasound's plain mix of the stems to a 24-bit WAV (the whole process)
#   ecasound+lp    the same with a low-pass at 1200 Hz on every chain
#   sox -m         sox mixing the stems to a 24-bit WAV
#   export+filter on N cores   the filtered export again on the cores in MULTI (default: the first 8
#                  this process may use; skipped with fewer than 2), where the renderer runs the tracks
#                  side by side
# ecasound and sox are optional peers: a missing one is skipped with a message (Debian: apt-get install
# ecasound sox). Settings by environment: STEMS (16), LENGTH seconds (180), RUNS (5), CORE (the last core
# this process may use), WORK (a folder for stems and outputs; default /tmp/tolvan-compare-mixers).
set -euo pipefail

build=${1:-build}
bench="$build/bench/mix_stems_bench"
stems=${STEMS:-16}
length=${LENGTH:-180}
runs=${RUNS:-5}
work=${WORK:-/tmp/tolvan-compare-mixers}
core=${CORE:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | sed 's/.*-//' | sort -n | tail -1)}

if [[ ! -x "$bench" ]]; then
    echo "no $bench: build the project first (cmake --build $build --target mix_stems_bench)" >&2
    exit 1
fi

stemFolder="$work/stems-${stems}x${length}s"
out="$work/out"
mkdir -p "$out"
if [[ ! -f "$stemFolder/done" ]]; then
    echo "generating $stems stereo 48 kHz float stems of $length s in $stemFolder ..."
    rm -rf "$stemFolder"
    "$bench" generate "$stemFolder" "$stems" "$length"
    touch "$stemFolder/done"
fi
mapfile -t stemFiles < <(ls "$stemFolder"/*.wav)

allowed=$(taskset -cp $$ | sed 's/.*: //')
multi=${MULTI:-$(for range in ${allowed//,/ }; do seq "${range%-*}" "${range#*-}"; done | head -8 | paste -sd,)}
multiCount=$(echo "$multi" | tr ',' '\n' | grep -c .)

pinned() { taskset -c "$core" "$@"; }

# Wall-clock seconds of one run of the command, its output discarded.
wallSeconds()
{
    local start=$EPOCHREALTIME
    "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    local end=$EPOCHREALTIME
    awk -v a="$end" -v b="$start" 'BEGIN { print a - b }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The median over the runs of what `measure` prints (seconds), after one untimed run.
timed()
{
    local label=$1; shift
    "$@" > /dev/null
    local times=()
    for ((i = 0; i < runs; ++i)); do
        times+=("$("$@")")
    done
    local m
    m=$(printf '%s\n' "${times[@]}" | median)
    results[$label]=$m
    printf '  %-28s median %8.3f s  %7.1fx real time   (runs: %s)\n' "$label" "$m" "$(awk -v a="$length" -v b="$m" 'BEGIN { print a / b }')" \
        "$(printf '%.3f ' "${times[@]}")"
}

ourExport() { pinned "$bench" export "$stemFolder" "$work/project" "$@" | awk '/^seconds/ { print $2 }'; }
ourExportOnMany() { taskset -c "$multi" "$bench" export "$stemFolder" "$work/project" "$@" | awk '/^seconds/ { print $2 }'; }
# The former run's project is removed first, outside the time.
ourWhole() { rm -rf "$work/project"; wallSeconds pinned "$bench" whole "$stemFolder" "$work/project"; }

# Seconds of the save made the given number of seconds after the imports.
ourSave() { pinned "$bench" save "$stemFolder" "$work/project" "$1" | awk '/^seconds/ { print $2 }'; }

ecasoundMix()
{
    local args=(-q -z:mixmode,sum) n=1
    for f in "${stemFiles[@]}"; do
        args+=(-a:$n -i "$f" "$@")
        n=$((n + 1))
    done
    wallSeconds pinned ecasound "${args[@]}" -a:all -f:s24_le,2,48000 -o "$out/ecasound.wav"
}

soxMix() { wallSeconds pinned sox -m "${stemFiles[@]}" -b 24 "$out/sox.wav"; }

declare -A results
echo "$stems stems of $length s, pinned to core $core, median of $runs runs"
timed "export" ourExport
timed "whole" ourWhole
timed "export+filter" ourExport filter
printf '  %-28s %8.3f s\n' "save after the imports" "$(ourSave 0)"
printf '  %-28s %8.3f s\n' "save ${SAVE_WAIT:-60} s after the imports" "$(ourSave "${SAVE_WAIT:-60}")"
if ((multiCount >= 2)); then
    timed "export+filter on $multiCount cores" ourExportOnMany filter
else
    echo "  export+filter on several cores: fewer than 2 cores available, skipped"
fi
if command -v ecasound > /dev/null; then
    timed "ecasound" ecasoundMix
    timed "ecasound+lp" ecasoundMix -efl:1200
else
    echo "  ecasound: not installed, skipped"
fi
if command -v sox > /dev/null; then
    timed "sox -m" soxMix
else
    echo "  sox: not installed, skipped"
fi

ratio()
{
    local ours=$1 peer=$2 goal=$3
    [[ -n "${results[$peer]:-}" ]] || return 0
    printf '  %-28s vs %-14s %5.2fx faster   (goal %s)\n' "$ours" "$peer" "$(awk -v a="${results[$peer]}" -v b="${results[$ours]}" 'BEGIN { print a / b }')" "$goal"
}
echo "ratios (their time over ours):"
ratio export ecasound ">= 3"
ratio whole ecasound ">= 1.5"
ratio export+filter ecasound+lp ">= 1.5"
ratio "export+filter on $multiCount cores" export+filter "on 8 cores >= 5"
ratio export "sox -m" "-"
ratio whole "sox -m" "-"
