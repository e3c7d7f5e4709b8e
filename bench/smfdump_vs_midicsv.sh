#!/usr/bin/env bash
# Whole-process comparison: smfdump against midicsv on one ~20 MB Standard MIDI File, built
# here from the track chunks of the openttd-openmsx files (repeated until the file is large
# enough), plus both over the corpus files themselves, a process per file for each. Prints
# wall times and the ratio.
# Usage: bench/smfdump_vs_midicsv.sh [build-dir]   (default: build)
# With BENCH_FIGURES=FILE the figures are also appended to FILE, one "name value" a line.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
smfdump=$build/tools/smfdump
[[ -x $smfdump ]] || { echo "no $smfdump: build first" >&2; exit 1; }
command -v midicsv >/dev/null || { echo "midicsv is not installed" >&2; exit 1; }
mapfile -t files < <(dpkg -L openttd-openmsx | grep -i '\.mid$' | sort)
(( ${#files[@]} )) || { echo "no openttd-openmsx MIDI files" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
big=$work/big.mid

python3 bench/bigsmf.py "$big" 20000000 "${files[@]}"

best() {  # best of three wall times, in seconds
  local b=
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N)
    "$@" >/dev/null
    e=$(date +%s.%N)
    b=$(echo "$s $e ${b:-999}" | awk '{t=$2-$1; print (t<$3)?t:$3}')
  done
  echo "$b"
}

mb=$(stat -c %s "$big" | awk '{printf "%.1f", $1/1e6}')
"$smfdump" "$big" >/dev/null || { echo "smfdump could not read $big" >&2; exit 1; }
t1=$(best "$smfdump" "$big")
t2=$(best midicsv "$big")
echo "one file of $mb MB:"
awk -v a="$t1" -v b="$t2" -v m="$mb" 'BEGIN {
  printf "  smfdump %.3f s (%.0f MB/s)\n  midicsv %.3f s (%.0f MB/s)\n  smfdump is %.1fx faster\n",
         a, m/a, b, m/b, b/a }'

t3=$(best sh -c 'for f; do "$0" "$f"; done' "$smfdump" "${files[@]}")
t4=$(best sh -c 'for f; do midicsv "$f"; done' sh "${files[@]}")
echo "the ${#files[@]} corpus files (a process each):"
awk -v a="$t3" -v b="$t4" 'BEGIN { printf "  smfdump %.3f s, midicsv %.3f s, ratio %.1fx\n", a, b, b/a }'
if [[ -n ${BENCH_FIGURES:-} ]]; then
  printf '%s\n' "dump.big.mb $mb" "dump.big.smfdump.s $t1" "dump.big.midicsv.s $t2" \
    "dump.files ${#files[@]}" "dump.each.smfdump.s $t3" "dump.each.midicsv.s $t4" >>"$BENCH_FIGURES"
fi
