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
