#!/usr/bin/env bash
# docs.sh SOURCE: the manual pages format without a warning, and every environment variable
# that the program reads by name is in the README and in keyrelay(1).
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

# Read with getenv, or as the link of a card (linkfor).
vars=$(grep -rhoE '(getenv|linkfor)\("[A-Z_][A-Z0-9_]*"' "$src"/app "$src"/platform "$src"/ports \
  "$src"/tools "$src"/midi | sed 's/.*("//; s/"$//' | sort -u)
[ -n "$vars" ] || { echo "docs: found no getenv in the sources" >&2; exit 1; }
for v in $vars; do
  grep -q "\`$v\`" "$src/README.md" || { echo "docs: README.md does not name $v" >&2; fail=1; }
  # An entry: a .B or .BR line that names it, as a tagged paragraph's tag is written.
  grep -Eq "^\.BR? (.* )?$v( |\$)" "$src/docs/man/keyrelay.1" ||
    { echo "docs: keyrelay.1 has no entry for $v" >&2; fail=1; }
done
exit $fail
