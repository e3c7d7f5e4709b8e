#!/usr/bin/env bash
# docs.sh SOURCE: the manual pages format without a warning, and every environment variable
# that the program reads is in the README and in keyrelay(1).
set -euo pipefail
src=$1
fail=0

if command -v groff >/dev/null; then
  for page in "$src"/docs/man/*.1; do
    said=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || true
    [ -z "$said" ] || { printf '%s:\n%s\n' "$page" "$said" >&2; fail=1; }
  done
else
  echo "docs: groff is not installed: the manual pages were not formatted"
fi

# The variables the program reads: the table of base/environment.h, the one place it asks.
vars=$(grep -oE '^ *\{"[A-Z_][A-Z0-9_]*",' "$src/base/environment.h" | sed 's/.*{"//; s/",$//' | sort -u)
[ -n "$vars" ] || { echo "docs: found no variables in base/environment.h" >&2; exit 1; }
# Nothing else reads a variable of its own.
stray=$(grep -rnE 'getenv\("(KEYRELAY_|COM"|MPU"|BLASTER")' "$src"/app "$src"/platform "$src"/ports \
  "$src"/tools "$src"/midi || true)
[ -z "$stray" ] || { echo "docs: read outside base/environment.h: $stray" >&2; fail=1; }
for v in $vars; do
  # The COM ports between the first and the last are named as the range of the four.
  if [[ $v == KEYRELAY_COM[23] ]]; then
    grep -qF '`KEYRELAY_COM1` .. `KEYRELAY_COM4`' "$src/README.md" ||
      { echo "docs: README.md does not name $v" >&2; fail=1; }
    grep -qF '.BR KEYRELAY_COM1 " .. " KEYRELAY_COM4' "$src/docs/man/keyrelay.1" ||
      { echo "docs: keyrelay.1 has no entry for $v" >&2; fail=1; }
    continue
  fi
  grep -q "\`$v\`" "$src/README.md" || { echo "docs: README.md does not name $v" >&2; fail=1; }
  # An entry: a .B or .BR line that names it, as a tagged paragraph's tag is written.
  grep -Eq "^\.BR? (.* )?$v( |\$)" "$src/docs/man/keyrelay.1" ||
    { echo "docs: keyrelay.1 has no entry for $v" >&2; fail=1; }
done
exit $fail
