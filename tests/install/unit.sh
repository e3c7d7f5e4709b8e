#!/usr/bin/env bash
# unit.sh BUILD: installs BUILD into a fresh prefix and has systemd check the MIDI box's unit
# there as it would load it (its binary, its manual page, every setting): no error, no
# warning. Exit status 77 (a skip) where systemd-analyze is not installed.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "unit: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null ||
  { echo "unit: skipped: systemd-analyze is not installed (package systemd)"; exit 77; }

prefix=$tmp/prefix
"${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >/dev/null
unit=$prefix/lib/systemd/system/keyrelay@.service
[ -f "$unit" ] || fail "no lib/systemd/system/keyrelay@.service installed"
[ -f "$prefix/etc/default/keyrelay" ] || fail "no etc/default/keyrelay installed"
grep -qx "ExecStart=$prefix/bin/keyrelay .*" "$unit" || fail "the unit runs another binary"
# verify loads a template as the instance "i", and looks up Documentation= with man.
out=$(MANPATH=$prefix/share/man systemd-analyze verify "$unit" 2>&1) ||
  fail "systemd-analyze verify failed: $out"
[ -z "$out" ] || fail "systemd-analyze verify says: $out"

# How exposed the unit leaves the box, as systemd rates an instance of it: 2.5 at most.
inst=$tmp/keyrelay@box.service
cp "$unit" "$inst"
rating=$(systemd-analyze security --offline=true "$inst" 2>&1) || fail "security: $rating"
level=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$rating")
[ -n "$level" ] || fail "security gave no level: $rating"
awk -v l="$level" 'BEGIN { exit !(l <= 2.5) }' ||
  fail "exposure $level, above 2.5: $(grep '✗' <<<"$rating")"

# Every system call a box's run makes is one the unit's filter lets through: the echo over a
# FIFO into the synthesiser writing a WAV file, and a song played into it, traced.
command -v strace >/dev/null || { echo "unit: the system call check skipped: no strace"; exit 0; }
strace -f -qq -o /dev/null true 2>/dev/null ||
  { echo "unit: the system call check skipped: strace cannot trace here (ptrace refused)"; exit 0; }
declare -A seen=() allowed=()
expand() {  # the calls of a group, its groups expanded
  local name
  [[ -n ${seen[$1]:-} ]] && return
  seen[$1]=1
  while read -r name; do
    [[ -z $name || $name == \#* || $name == "$1" ]] && continue
    if [[ $name == @* ]]; then expand "$name"; else echo "$name"; fi
  done < <(systemd-analyze syscall-filter "$1")
}
while read -r line; do
  list=${line#SystemCallFilter=}
  deny=
  [[ $list == ~* ]] && deny=1 list=${list#\~}
  for group in $list; do
    seen=()
    while read -r call; do
      if [[ -n $deny ]]; then unset "allowed[$call]"; else allowed[$call]=1; fi
    done < <(if [[ $group == @* ]]; then expand "$group"; else echo "$group"; fi)
  done
done < <(grep '^SystemCallFilter=' "$unit")
[ ${#allowed[@]} -gt 0 ] || fail "no system call allowed: is SystemCallFilter= in the unit?"

run=$tmp/run
mkdir "$run"
mkfifo "$run/in" "$run/out"
exec {keep}<>"$run/in" {drain}<>"$run/out"
trace() {  # trace NAME ENV...: the run's calls, ended with SIGTERM once it has played
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$run" KEYRELAY_VIDEO=none \
    KEYRELAY_AUDIO=file:"$run/$1.wav" "${@:2}" \
    strace -f -qq -o "$run/$1.trace" "$prefix/bin/keyrelay" -gs -cfg "$run/$1.cfg" \
    </dev/null >/dev/null 2>"$run/$1.err" &
  local pid=$! i
  for ((i = 0; i < 200; i++)); do
    [[ -s $run/$1.wav ]] && [ "$(stat -c %s "$run/$1.wav")" -gt 100000 ] && break
    sleep 0.05
  done
  printf '\x90\x3c\x64\x80\x3c\x00' >&"$keep"
  pkill -TERM -P "$pid"  # the run under strace; strace ends with it
  wait "$pid" || fail "$1: the traced run failed: $(cat "$run/$1.err")"
}
trace echo KEYRELAY_MPU="fifo:in=$run/in,out=synth"
song=$prefix/share/keyrelay/demo.mid
[ -f "$song" ] || fail "no demo song installed"
trace song KEYRELAY_MPU="song:$song"
bad=$(sed -E 's/^[0-9]+ +//; s/\(.*//' "$run"/*.trace | grep -E '^[a-z_0-9]+$' | sort -u |
  while read -r call; do [[ -n ${allowed[$call]:-} ]] || echo "$call"; done)
[ -z "$bad" ] || fail "calls the unit's filter refuses: $bad"
