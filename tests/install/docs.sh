#!/usr/bin/env bash
# docs.sh SOURCE KEYRELAY: the manual pages format without a warning; every environment
# variable that the program reads is in the user guide and in keyrelay(1); and the variables,
# the kinds of link and the keys that keyrelay --help names are those keyrelay(1) and the guide
# describe; the README stays short, and every relative link of it and of docs/ leads to a file.
set -euo pipefail
src=$1 bin=$2
man=$src/docs/man/keyrelay.1 guide=$src/docs/guide.md
fail=0
say() { echo "docs: $*" >&2; fail=1; }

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
[ -z "$stray" ] || say "read outside base/environment.h: $stray"

help=$("$bin" --help)
# A section of --help: the entries' names, from the line after its heading to the blank line.
section() { awk -v h="$1" 'index($0, h) == 1 {on = 1; next} on && /^$/ {exit} on && /^  [^ ]/' <<<"$help"; }
# A section of the manual page, from its .SH to the next.
mansection() { awk -v h=".SH $1" '$0 == h {on = 1; next} on && /^\.SH / {exit} on' "$man"; }
# The first cells of the guide's table under a heading, to the next heading.
guidecells() {
  awk -v h="$1" '$0 == h {on = 1; next} on && /^#/ {exit} on && /^\| /' "$guide" |
    awk -F'|' 'NR > 2 {print $2}'
}

helpvars=$(section "Environment:" | awk '{print $1}')
for v in $vars; do
  grep -qx "$v" <<<"$helpvars" || say "--help does not name $v"
  # The COM ports between the first and the last are named as the range of the four.
  if [[ $v == KEYRELAY_COM[23] ]]; then
    grep -qF '`KEYRELAY_COM1` .. `KEYRELAY_COM4`' "$guide" || say "the guide does not name $v"
    grep -qF '.BR KEYRELAY_COM1 " .. " KEYRELAY_COM4' "$man" || say "keyrelay.1 has no entry for $v"
    continue
  fi
  grep -q "\`$v\`" "$guide" || say "the guide does not name $v"
  # An entry: a .B or .BR line that names it, as a tagged paragraph's tag is written.
  grep -Eq "^\.BR? (.* )?$v( |\$)" "$man" || say "keyrelay.1 has no entry for $v"
done
for v in $helpvars; do grep -qx "$v" <<<"$vars" || say "--help names $v, which nothing reads"; done

# The kinds of link: each form's name (what the description begins with), a tag of the manual
# page's LINKS and a row of the guide's table of links; out=synth in both.
kinds=$(section "Links " | awk '{print $1}' | grep -v '^,out=synth$' | sed 's/[:\[].*//')
[ -n "$kinds" ] || say "--help lists no kinds of link"
mankinds=$(mansection LINKS | grep -E '^\.(B|BI|BR) ' | sed -E 's/^\.[A-Z]+ //; s/[ :"\\].*//')
guidekinds=$(guidecells "### How keyrelay finds its MIDI port" | sed -E 's/^ *`//; s/[:`(].*//')
for k in $kinds; do
  grep -qx "$k" <<<"$mankinds" || say "keyrelay.1's LINKS has no entry for the kind $k"
  grep -qx "$k" <<<"$guidekinds" || say "the guide's table of links has no row for the kind $k"
done
grep -q '^  ,out=synth ' <<<"$(section "Links ")" || say "--help does not name out=synth"
mansection LINKS | grep -q 'out=synth' || say "keyrelay.1's LINKS does not name out=synth"
grep -q '`out=synth`' "$guide" || say "the guide does not name out=synth"

# The keys: each of --help's, a tag of the manual page's KEYS and in the first cell of a row of
# the guide's table of keys.
keys=$(section "Keys while it runs:" | cut -c3-15 | sed 's/ *$//; s/, /\n/g')
[ -n "$keys" ] || say "--help lists no keys"
# Each name alone on a line: "C or c" gives C, or and c; Ctrl-C stays whole.
mankeys=$(mansection KEYS | grep -E '^\.BR? ' | sed -E 's/^\.BR? //; s/[",]//g' | tr ' ' '\n')
guidekeys=$(guidecells "### Keys" | tr ', ' '\n\n')
for k in $keys; do
  grep -qx -- "$k" <<<"$mankeys" || say "keyrelay.1's KEYS has no entry for $k"
  grep -qx -- "$k" <<<"$guidekeys" || say "the guide's table of keys has no row for $k"
done
# The README is read in five minutes; the rest is in docs/.
lines=$(wc -l <"$src/README.md")
[ "$lines" -le 300 ] || say "README.md has $lines lines, more than 300"
for md in "$src/README.md" "$src"/docs/*.md; do
  dir=$(dirname "$md")
  while read -r target; do
    target=${target%%#*}
    [ -n "$target" ] || continue
    [ -e "$dir/$target" ] || say "$(basename "$md") links to $target, which is not there"
  done < <(grep -oE '\]\([^)]+\)' "$md" | sed -E 's/^\]\(//; s/\)$//' | grep -vE '^(https?|mailto):')
done
exit $fail
