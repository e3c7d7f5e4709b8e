#!/usr/bin/env bash
# smfkit's speed in one table, every figure from this run on the same files (Debian's
# openttd-openmsx MIDI files):
#   - the reader against npm's midi-file package, both over the corpus held in memory;
#   - the copier (MidiCopy into MidiWriter) and the player (TrackPlayer, no waiting), in memory;
#   - whole processes: smfremap IN OUT against midicsv IN | csvmidi - OUT, once per corpus file
#     and once on a ~20 MB file made of the corpus's tracks.
# MB are 10^6 bytes. Figures are medians of the repetitions, bests beside them; the two readers
# take turns, and so do the two copiers. Nothing here fails on a figure.
# Needs: a build with -DKEYRELAY_BENCH=ON (bench_smf, smfremap), midicsv/csvmidi, node and npm
# (midi-file is installed into BUILD/bench-npm on first use).
# Usage: bench/smf_speed.sh [build-dir] [repetitions]   (defaults: build, 9)
# With BENCH_FIGURES=FILE the figures are also appended to FILE, one "name value" a line.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
reps=${2:-9}
peerversion=1.2.4

bench=$build/bench/bench_smf
smfremap=$build/tools/smfremap
for p in "$bench" "$smfremap"; do
  [[ -x $p ]] || { echo "no $p: configure with -DKEYRELAY_BENCH=ON and build" >&2; exit 1; }
done
for c in midicsv csvmidi node npm python3; do
  command -v "$c" >/dev/null || { echo "$c is not installed" >&2; exit 1; }
done
mapfile -t files < <(dpkg -L openttd-openmsx | grep -i '\.mid$' | sort)
(( ${#files[@]} )) || { echo "no openttd-openmsx MIDI files" >&2; exit 1; }
corpus=$(dirname "${files[0]}")

modules=$build/bench-npm/node_modules
if [[ ! -f $modules/midi-file/package.json ]]; then
  npm install --silent --no-audit --no-fund --prefix "$build/bench-npm" "midi-file@$peerversion" >&2
fi
peerversion=$(node -p "require(require('path').resolve('$modules/midi-file/package.json')).version")

# Outputs go to memory where there is some, so that smfremap's fsync costs what it does on a
# quiet disk and neither side waits for storage.
tmp=${TMPDIR:-/tmp}
[[ -d /dev/shm && -w /dev/shm ]] && tmp=/dev/shm
work=$(mktemp -d "$tmp/smf_speed.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), nproc $(nproc)," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "corpus: $corpus, ${#files[@]} files"
echo

# ---- in memory: medians of the repetitions ----
# The two readers take turns, a repetition each, so that both meet the same load on a shared
# machine; the other figures come from one run of bench_smf.
for ((r = 0; r < reps; r++)); do
  "$bench" --benchmark_filter='^BM_ReadMemory$' --benchmark_format=json \
    >"$work/read.$r.json" 2>"$work/smf.err" || { cat "$work/smf.err" >&2; exit 1; }
  node bench/midifile_peer.js "$modules" "$corpus" 1 >>"$work/peer.txt"
done
"$bench" --benchmark_filter='FileStream|Copy|Play' --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/smf.json" \
  2>"$work/smf.err" || { cat "$work/smf.err" >&2; exit 1; }

python3 - "$work" "$reps" "$peerversion" "$(node --version)" "${BENCH_FIGURES:-}" <<'PY'
import json, statistics, sys
work, reps, figures = sys.argv[1], int(sys.argv[2]), sys.argv[5]
runs = {b['run_name']: b for b in json.load(open(f'{work}/smf.json'))['benchmarks']
        if b.get('aggregate_name') == 'median'}
reads = [json.load(open(f'{work}/read.{r}.json'))['benchmarks'][0] for r in range(reps)]
peer = [line.split() for line in open(f'{work}/peer.txt')]
nbytes, nevents = peer[0][1], peer[0][2]
rmb = statistics.median(b['bytes_per_second'] for b in reads) / 1e6
rev = statistics.median(b['events/s'] for b in reads) / 1e6
rbest = max(b['bytes_per_second'] for b in reads) / 1e6
pmb = statistics.median(float(p[3]) for p in peer)
pev = statistics.median(float(p[4]) for p in peer)
pbest = max(float(p[3]) for p in peer)
print(f'{nbytes} bytes, {nevents} events per pass (the same count for both readers)')
print(f'{"":34}{"MB/s":>9}{"Mevents/s":>11}{"best MB/s":>11}')
print(f'{"reader  smfkit MidiFile":34}{rmb:9.1f}{rev:11.2f}{rbest:11.1f}')
peername = 'reader  midi-file ' + sys.argv[3] + ', node ' + sys.argv[4].lstrip('v').split('.')[0]
print(f'{peername:34}{pmb:9.1f}{pev:11.2f}{pbest:11.1f}')
print(f'{"reader  ratio":34}{rmb / pmb:8.2f}x{"":11}{rbest / pbest:10.2f}x')
for label, name in (('reader  smfkit, file stream (8 KB)', 'BM_ReadFileStream'),
                    ('copy    MidiCopy -> MidiWriter', 'BM_Copy'),
                    ('play    TrackPlayer, no waiting', 'BM_Play')):
    b = runs[name]
    print(f'{label:34}{b["bytes_per_second"] / 1e6:9.1f}{b["events/s"] / 1e6:11.2f}')
if figures:
    with open(figures, 'a') as f:
        f.write(f'smf.files {peer[0][0]}\nsmf.bytes {nbytes}\nsmf.events {nevents}\n'
                f'smf.reps {reps}\nsmf.peer midi-file {sys.argv[3]}, node {sys.argv[4]}\n'
                f'read.smfkit.mbs {rmb}\nread.smfkit.mevs {rev}\n'
                f'read.peer.mbs {pmb}\nread.peer.mevs {pev}\n')
PY
echo

# ---- whole processes: medians and bests of the repetitions ----
# The two sides take turns, a repetition each, as the readers do; both write into the same
# folder of $work.
ms() {  # wall time of "$@" in milliseconds
  local s e
  s=$(date +%s%N)
  "$@"
  e=$(date +%s%N)
  awk -v t=$(( e - s )) 'BEGIN { printf "%.3f\n", t / 1e6 }'
}
remapeach() { for f in "${files[@]}"; do "$smfremap" "$f" "$work/out.mid"; done; }
csveach() { for f in "${files[@]}"; do midicsv "$f" | csvmidi - "$work/out.mid"; done; }
remapone() { "$smfremap" "$1" "$work/out.mid"; }
csvone() { midicsv "$1" | csvmidi - "$work/out.mid"; }

big=$work/big.mid
python3 bench/bigsmf.py "$big" 20000000 "${files[@]}"
bigmb=$(stat -c %s "$big" | awk '{ printf "%.1f", $1 / 1e6 }')
remapone "$big" && csvone "$big" ||
  { echo "a round trip of $big failed" >&2; exit 1; }

for ((r = 0; r < reps; r++)); do
  echo "$(ms remapeach) $(ms csveach) $(ms remapone "$big") $(ms csvone "$big")"
done >"$work/proc.txt"

python3 - "$work/proc.txt" "$reps" "${#files[@]}" "$bigmb" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
reps, nfiles, mb = sys.argv[2], sys.argv[3], float(sys.argv[4])
cols = list(zip(*rows))
med = [statistics.median(c) for c in cols]
best = [min(c) for c in cols]
print(f'{"copy, whole process (" + reps + " turns)":34}{"smfremap":>11}{"midicsv|csvmidi":>17}'
      f'{"ratio":>8}{"best":>11}{"best":>10}{"ratio":>8}')
for label, a, b in ((f'  {nfiles} files, a process each', 0, 1), (f'  one {mb:.1f} MB file', 2, 3)):
    print(f'{label:34}{med[a]:8.1f} ms{med[b]:14.1f} ms{med[b] / med[a]:7.2f}x'
          f'{best[a]:8.1f} ms{best[b]:7.1f} ms{best[b] / best[a]:7.2f}x')
print(f'{"":34}{mb / med[2] * 1e3:6.1f} MB/s{mb / med[3] * 1e3:12.1f} MB/s   (medians)')
import os
if os.environ.get("BENCH_FIGURES"):
    with open(os.environ["BENCH_FIGURES"], "a") as f:
        for k, v in (("copy.files", nfiles), ("copy.each.smfremap.ms", med[0]),
                     ("copy.each.csv.ms", med[1]), ("copy.big.mb", mb),
                     ("copy.big.smfremap.ms", med[2]), ("copy.big.csv.ms", med[3])):
            f.write(f"{k} {v}\n")
PY
