#!/usr/bin/env bash
# The built-in synthesiser (out=synth) beside FluidSynth's own program, both on one JACK server
# of this script's own (dummy driver, 48 kHz, 64-frame periods) with the same soundfont:
#   - key to sound: a JACK client plays a note into each one's MIDI input and listens to its
#     left output: the time from the frame the note on was written at to the first frame of
#     sound (bench/synth_probe.cpp), median and 99th percentile of the rounds, the two taking
#     turns;
#   - CPU while 16 channels of 8 notes sound (128 voices), as a share of one core;
#   - memory: the resident set after that.
# Usage: bench/synth_bench.sh [build-dir] [rounds]   (defaults: build, 3 rounds of 40 notes)
# With BENCH_FIGURES=FILE the figures are also appended to FILE, one "name value" a line.
# Needs: jackd, fluidsynth, a GM soundfont (SYNTH_FONT, default FluidR3_GM).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-3}
font=${SYNTH_FONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
probe=$build/bench/synth_probe
kr=$build/app/keyrelay
for p in "$probe" "$kr"; do [[ -x $p ]] || { echo "no $p: build it first" >&2; exit 1; }; done
for c in jackd fluidsynth jack_lsp; do command -v "$c" >/dev/null || { echo "$c is not installed" >&2; exit 1; }; done
[[ -r $font ]] || { echo "no soundfont $font" >&2; exit 1; }

export JACK_DEFAULT_SERVER=keyrelay-synth-bench JACK_NO_AUDIO_RESERVATION=1
work=$(mktemp -d "${TMPDIR:-/tmp}/synth_bench.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

waitport() {  # waitport NAME: until the server lists it
  for _ in $(seq 200); do jack_lsp 2>/dev/null | grep -qx "$1" && return 0; sleep 0.05; done
  echo "no JACK port $1" >&2
  return 1
}

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 64 >"$work/jackd.log" 2>&1 &
pids+=($!)
waitport system:playback_1

# Each synthesiser's stdin stays open: FluidSynth's shell and keyrelay's keys read it.
mkfifo "$work/fsin" "$work/krin"
sleep 3600 >"$work/fsin" & pids+=($!)
sleep 3600 >"$work/krin" & pids+=($!)
fluidsynth -a jack -m jack -r 48000 -o audio.jack.id=fsbench -o midi.jack.id=fsbench \
  -o audio.jack.autoconnect=1 "$font" <"$work/fsin" >"$work/fs.log" 2>&1 &
fspid=$!; pids+=($fspid)
KEYRELAY_VIDEO=none KEYRELAY_MPU='seq:jack,out=synth' KEYRELAY_AUDIO=jack \
  KEYRELAY_SOUNDFONT="$font" "$kr" <"$work/krin" >"$work/kr.log" 2>&1 &
krpid=$!; pids+=($krpid)
waitport fsbench:left
waitport keyrelay:left
sleep 2  # both soundfonts loaded

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for ((r = 0; r < rounds; r++)); do
  "$probe" keyrelay:in keyrelay:left latency 40 >>"$work/kr.lat"
  "$probe" fsbench:midi_00 fsbench:left latency 40 >>"$work/fs.lat"
done
krmed=$(cut -d' ' -f1 "$work/kr.lat" | median); krp99=$(cut -d' ' -f2 "$work/kr.lat" | median)
fsmed=$(cut -d' ' -f1 "$work/fs.lat" | median); fsp99=$(cut -d' ' -f2 "$work/fs.lat" | median)

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
cpu() {  # cpu PID MIDI AUDIO: the process's share of a core while 128 voices sound for 5 s
  "$probe" "$2" "$3" hold 6 &
  local p=$!
  sleep 1
  local t0 c0 t1 c1
  t0=$(date +%s.%N); c0=$(ticks "$1")
  sleep 4
  t1=$(date +%s.%N); c1=$(ticks "$1")
  wait "$p"
  awk -v c="$((c1 - c0))" -v hz="$hz" -v t="$(awk -v a="$t0" -v b="$t1" 'BEGIN{print b-a}')" \
    'BEGIN{printf "%.2f\n", 100 * c / hz / t}'
}
krcpu=$(cpu "$krpid" keyrelay:in keyrelay:left)
fscpu=$(cpu "$fspid" fsbench:midi_00 fsbench:left)
rss() { awk '/^VmRSS/ {printf "%.1f\n", $2 / 1024}' "/proc/$1/status"; }
krrss=$(rss "$krpid"); fsrss=$(rss "$fspid")

echo "soundfont: $font"
echo "key to sound, median / p99 ms: keyrelay $krmed / $krp99, fluidsynth $fsmed / $fsp99"
echo "CPU with 128 voices, % of a core: keyrelay $krcpu, fluidsynth $fscpu"
echo "resident memory, MB: keyrelay $krrss, fluidsynth $fsrss"
if [[ -n ${BENCH_FIGURES:-} ]]; then
  printf '%s\n' "synth.font $(basename "$font")" "synth.latency.keyrelay.ms $krmed" \
    "synth.latency.fluidsynth.ms $fsmed" "synth.p99.keyrelay.ms $krp99" \
    "synth.p99.fluidsynth.ms $fsp99" "synth.cpu.keyrelay.pct $krcpu" \
    "synth.cpu.fluidsynth.pct $fscpu" "synth.rss.keyrelay.mb $krrss" \
    "synth.rss.fluidsynth.mb $fsrss" >>"$BENCH_FIGURES"
fi
