# Sourced by the install checks. samecounts SMFDUMP COUNTNOTES SONG fails unless the example
# program COUNTNOTES, run on SONG, prints the note counts per channel that SMFDUMP lists for the
# same file. checkcounts SMFDUMP COUNTNOTES SONG does that for SONG and for a small song of
# its own, and checks that COUNTNOTES fails on a file that is no MIDI file and on a missing one.
samecounts() {
  local smfdump=$1 countnotes=$2 song=$3 got want counted
  got=$("$countnotes" "$song") || { echo "countnotes failed on $song" >&2; return 1; }
  # smfdump: TRACK TICK MS noteon CHANNEL(0-15) NOTE VELOCITY
  want=$("$smfdump" "$song" |
    awk '$4 == "noteon" && $7 > 0 {n[$5 + 1]++} END {for (c in n) print c, n[c]}' | sort -n)
  counted=$(sed -n 's/^channel *\([0-9]*\): *\([0-9]*\) notes, .*/\1 \2/p' <<<"$got")
  [ -n "$want" ] || { echo "smfdump lists no notes in $song" >&2; return 1; }
  if [ "$counted" != "$want" ]; then
    printf 'countnotes printed\n%s\nwhile smfdump counts (channel notes)\n%s\n' "$got" "$want" >&2
    return 1
  fi
  head -1 <<<"$got" | grep -qx "$song: format 1, [0-9]* tracks" ||
    { echo "countnotes' first line: $got" >&2; return 1; }
}

checkcounts() {
  local smfdump=$1 countnotes=$2 song=$3 scratch
  samecounts "$@" || return 1
  scratch=$(mktemp -d)
  # Format 1, one track: program 5 and C4 on channel 1, ended by a note on of velocity 0,
  # then a drum note on channel 10 ended by a note off.
  printf '%b' 'MThd\0\0\0\6\0\1\0\1\0\x60' 'MTrk\0\0\0\x17' \
    '\0\xc0\x05' '\0\x90\x3c\x64' '\x60\x90\x3c\0' '\0\x99\x24\x64' '\x60\x89\x24\x40' \
    '\0\xff\x2f\0' >"$scratch/small.mid"
  samecounts "$smfdump" "$countnotes" "$scratch/small.mid" ||
    { rm -rf "$scratch"; return 1; }
  printf 'not a MIDI file\n' >"$scratch/text.mid"
  local bad=""
  "$countnotes" "$scratch/text.mid" >/dev/null 2>&1 && bad="a text file was read"
  "$countnotes" "$scratch/missing.mid" >/dev/null 2>&1 && bad="a missing file was read"
  rm -rf "$scratch"
  [ -z "$bad" ] || { echo "countnotes: $bad" >&2; return 1; }
}
