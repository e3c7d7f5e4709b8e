#!/usr/bin/env bash
# recipes.sh SOURCE BUILD: the README's recipes, their commands run as written (from a folder
# whose ./build is BUILD) on the links this machine has: the FIFO, JACK (on a server of the
# test's own, with jack_midiseq for the keyboard and jack_midi_dump for the synthesiser, put in
# place of the recipe's device names), the song link and the synthesiser writing to a WAV file.
# A recipe for the ALSA sequencer runs where /dev/snd/seq is there; the MIDI box's is the
# package's and the unit's to check (deb.sh, unit.sh). Each run that a recipe leaves waiting
# for keys ends with Esc once it shows what it should.
set -u
src=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
# A run that ended early leaves its keys' FIFO without a reader: said, not a signal.
trap '' PIPE
fail=0
say() { echo "recipes: $*" >&2; fail=1; }

work=$(mktemp -d)
groups=()
# Starts a shell of commands in a process group of its own, which ends whole at the end (or
# with stop): what a recipe starts in the background goes with it.
set -m  # each background job is a process group of its own
group() {
  bash -c "$1" &
  groups+=($!)
}
# The group, and its first process alone where it made a group of its own (jackd does).
stop() { kill -"${2:-TERM}" -- "-$1" "$1" 2>/dev/null; }
cleanup() {
  # Last first: the clients go before their server.
  for ((i = ${#groups[@]} - 1; i >= 0; i--)); do
    stop "${groups[i]}"
    within 10 ended "${groups[i]}" || stop "${groups[i]}" KILL
  done
  # What a server killed leaves behind would keep the next of its name from starting.
  [ -z "${JACK_DEFAULT_SERVER:-}" ] ||
    rm -f /dev/shm/jack_sem."$(id -u)_${JACK_DEFAULT_SERVER}"_* /dev/shm/jack_"${JACK_DEFAULT_SERVER}"_"$(id -u)"_*
  rm -rf "$work"
}
trap cleanup EXIT
export KEYRELAY_VIDEO=none
unset KEYRELAY_MPU KEYRELAY_AUDIO KEYRELAY_SOUNDFONT DISPLAY WAYLAND_DISPLAY

# A folder for one recipe, with ./build as the README's commands have it.
folder() {
  dir=$work/$1
  mkdir -p "$dir"
  ln -s "$build" "$dir/build"
}

# The commands of the recipe under the heading "### $1", one a line, comments and all.
recipe() {
  awk -v h="### $1" '
    $0 == h {on = 1; next}
    on && /^#/ {exit}
    on && /^    [^ ]/ {print substr($0, 5)}' "$src/README.md"
}

# Until the command succeeds, for at most $1 seconds.
within() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
}

ended() { ! kill -0 "$1" 2>/dev/null || grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }

# Runs one recipe line in $dir that starts keyrelay in the foreground, with its keys from a
# FIFO: it is ready once it beeps; check (a command) must then hold, and Esc ends it.
foreground() {
  local line=$1 check=$2
  rm -f "$dir/keys" "$dir/stdout"
  mkfifo "$dir/keys"
  (cd "$dir" && exec bash -c "$line" <"$dir/keys" >"$dir/stdout" 2>>"$dir/stderr") &
  local pid=$!
  exec 3>"$dir/keys"
  if within 30 grep -q $'\a' "$dir/stdout"; then
    within 30 $check || say "$check does not hold after: $line"
  else
    say "not ready: $line: $(cat "$dir/stderr")"
  fi
  printf '\033' >&3
  exec 3>&-
  within 30 ended "$pid" || { say "Esc did not end: $line"; kill "$pid"; }
  wait "$pid" || say "exit status $?: $line"
}

# What a WAV file holds past its header is not all silence.
sounds() {
  [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -gt 100000 ] &&
    [ -n "$(od -An -tx1 -j 4096 -N 60000 "$1" | tr -d ' 0\n')" ]
}
# jack_lsp lists the port.
jackport() { [[ $'\n'$(jack_lsp 2>/dev/null)$'\n' == *$'\n'$1$'\n'* ]]; }
bytesof() { od -An -tx1 "$1" 2>/dev/null | tr -d ' \n'; }

# A FIFO, for scripts: the note comes back on out.
folder fifo
lines=$(recipe "A FIFO, for scripts")
[ -n "$lines" ] || say "no recipe \"A FIFO, for scripts\""
group "cd $dir && {
$lines
} 2>$dir/stderr"
echoed() { [[ $(bytesof "$dir/echoed.bin") == *903c64803c00 ]]; }
within 30 echoed || say "FIFO: the C4 did not come back: $(bytesof "$dir/echoed.bin") $(cat "$dir/stderr")"
stop "${groups[-1]}"

# A MIDI file watched and heard: the first line plays where there is no audio at all (it says
# so and goes on), the second writes what it plays to demo.wav.
folder song
mapfile -t song < <(recipe "A MIDI file watched and heard")
[ ${#song[@]} -eq 2 ] || say "the song recipe has ${#song[@]} lines, not 2"
foreground "${song[0]}" "true"
foreground "${song[1]}" "sounds $dir/demo.wav"
sounds "$dir/demo.wav" || say "demo.wav is silent"

# JACK, on a server of the test's own: the recipe's keyboard and synthesiser are stand-ins
# with the names of JACK programs.
if command -v jackd >/dev/null && command -v jack_midiseq >/dev/null; then
  folder jack
  # One JACK server of the tests at a time on the machine, as the programs' tests take theirs.
  exec 4>/tmp/keyrelay-jack-tests.lock
  flock 4
  export JACK_DEFAULT_SERVER=keyrelay-test JACK_NO_AUDIO_RESERVATION=1
  group "exec jackd --no-realtime -t 10000 -d dummy -r 48000 -p 256 >$dir/jackd.log 2>&1"
  within 30 jack_lsp >/dev/null 2>&1 || say "no JACK server of its own: $(cat "$dir/jackd.log")"
  group "jack_midiseq kr_keys 24000 0 60 12000 >/dev/null 2>&1"
  group "jack_midi_dump kr_synth >$dir/dump.log 2>&1"
  within 30 jackport kr_keys:out && within 30 jackport kr_synth:input ||
    say "the stand-ins did not come"
  mapfile -t jack < <(recipe "JACK and PipeWire" |
    sed 's/system:midi_capture_1/kr_keys:out/; s/fluidsynth:midi_00/kr_synth:input/')
  [ ${#jack[@]} -eq 3 ] || say "the JACK recipe has ${#jack[@]} lines, not 3"
  # The first starts keyrelay; the connections are made once its ports are there.
  group "cd $dir && {
${jack[0]}
} >$dir/stdout 2>$dir/stderr; wait"
  within 30 jackport keyrelay:in || say "JACK: no keyrelay:in: $(cat "$dir/stderr")"
  for line in "${jack[@]:1}"; do (cd "$dir" && bash -c "$line") || say "JACK: $line failed"; done
  within 30 grep -q "90 3c" "$dir/dump.log" ||
    say "JACK: the keyboard's note did not reach the synthesiser: $(cat "$dir/stderr")"
  stop "${groups[-1]}"
else
  echo "recipes: jackd or jack_midiseq is not installed: the JACK recipe did not run"
fi

# The ALSA sequencer's recipes need a sequencer with the devices they name.
[ -e /dev/snd/seq ] || echo "recipes: no /dev/snd/seq: the ALSA recipes did not run"
exit $fail
