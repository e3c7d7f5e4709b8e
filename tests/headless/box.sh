#!/usr/bin/env bash
# box.sh CASE BUILD: keyrelay and its tools as a headless MIDI box runs them (the systemd
# service: no terminal, stdin /dev/null, no picture, ended by SIGTERM), through $EMULATOR
# where the build is for another machine (QEMU in a cross build). Cases:
#   version   --version prints the project's version and exits with 0
#   list      --list exits with 0 and names each kind of port it looked for
#   dump      smfdump of the demo song is byte for byte the stored reference (demo.dump)
#   echo      a run on a FIFO link echoes a note, stays up without stdin, ends on SIGTERM
#             with status 0 and writes its settings file
set -euo pipefail
case=$1
build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
read -r -a emu <<<"${EMULATOR-}"
keyrelay=$build/app/keyrelay smfdump=$build/tools/smfdump
tmp=$(mktemp -d)
pid=
cleanup() {
  [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "box $case: $*" >&2; exit 1; }

# Polls until the command succeeds, for at most 30 s (an emulated start is slow).
waitfor() {
  local what=$1 i
  shift
  for ((i = 0; i < 600; i++)); do
    "$@" && return 0
    [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || fail "keyrelay ended while waiting for $what"
    sleep 0.05
  done
  fail "no $what after 30 s"
}

case $case in
version)
  out=$("${emu[@]}" "$keyrelay" --version) || fail "exit status $?"
  [ "$out" = "keyrelay $KEYRELAY_VERSION" ] || fail "printed: $out"
  ;;
list)
  out=$("${emu[@]}" "$keyrelay" --list </dev/null) || fail "exit status $?"
  for kind in "ALSA sequencer" "JACK" "serial MIDI devices"; do
    grep -q "$kind" <<<"$out" || fail "no line about $kind in: $out"
  done
  ;;
dump)
  # Run in the song's folder: the dump's first line names the file as given.
  (cd "$build/share/keyrelay" && "${emu[@]}" "$smfdump" demo.mid) >"$tmp/dump" ||
    fail "exit status $?"
  cmp "$here/demo.dump" "$tmp/dump" || {
    diff "$here/demo.dump" "$tmp/dump" | head -20 >&2
    fail "the dump differs from tests/headless/demo.dump (when the demo song changed on" \
      "purpose: smfdump demo.mid >tests/headless/demo.dump in build/share/keyrelay)"
  }
  ;;
echo)
  mkfifo "$tmp/in"
  exec 3<>"$tmp/in"  # a writer held open, as a keyboard's link would be
  # As systemd starts it: a session of its own without a controlling terminal (setsid execs,
  # so $! stays keyrelay's pid), no display, stdin /dev/null, stdout and stderr no terminal.
  setsid env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER KEYRELAY_VIDEO=none \
    KEYRELAY_MPU="fifo:in=$tmp/in,out=$tmp/out" \
    "${emu[@]}" "$keyrelay" -gm -cfg "$tmp/box.cfg" </dev/null >"$tmp/stdout" 2>"$tmp/stderr" &
  pid=$!
  # The BEL on stdout says the set-up went out and the echo is on.
  waitfor "ready beep" grep -q $'\a' "$tmp/stdout"
  printf '\x90\x3c\x64\x80\x3c\x40' >&3
  # GM System On, then bank MSB, bank LSB and program 0 on each channel, then the echo (the
  # note off with velocity 0).
  want=$(printf '\\xf0\\x7e\\x7f\\x09\\x01\\xf7'
         for ch in 0 1 2 3 4 5 6 7 8 9 a b c d e f; do
           printf '\\xb%s\\x00\\x00\\xb%s\\x20\\x00\\xc%s\\x00' $ch $ch $ch
         done
         printf '\\x90\\x3c\\x64\\x80\\x3c\\x00')
  printf %b "$want" >"$tmp/want"
  size=$(stat -c %s "$tmp/want")
  waitfor "echo" test "$(stat -c %s "$tmp/out" 2>/dev/null || echo 0)" -ge "$size"
  cmp "$tmp/want" "$tmp/out" || {
    od -An -tx1 "$tmp/out" >&2
    fail "the link carried other bytes than the set-up and the echo"
  }
  kill -0 "$pid" || fail "keyrelay ended with stdin at its end"
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || { cat "$tmp/stderr" >&2; fail "exit status $status after SIGTERM"; }
  grep -qx 'MidiSpec=GM' "$tmp/box.cfg" || fail "the settings file was not written"
  [ "$(wc -l <"$tmp/box.cfg")" -eq 50 ] || fail "the settings file is not whole"
  ;;
*) fail "no such case" ;;
esac
