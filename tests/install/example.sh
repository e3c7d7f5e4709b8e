#!/usr/bin/env bash
# example.sh BUILD EXAMPLE: installs BUILD into a fresh prefix, builds the smfkit page's example
# program EXAMPLE against the installed smfkit alone, and runs it on the installed demo song
# (countcheck.sh says what it must print).
set -euo pipefail
build=$1 example=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/countcheck.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

prefix=$tmp/prefix
"${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name smfkit.pc)
export PKG_CONFIG_PATH=${pc%/*}
# shellcheck disable=SC2046,SC2086  # the flags are lists of words
"${CXX:-c++}" -std=c++20 -Wall -Wextra -Werror ${CXXFLAGS-} "$example" -o "$tmp/countnotes" \
  $(pkg-config --cflags --libs smfkit)
checkcounts "$prefix/bin/smfdump" "$tmp/countnotes" "$prefix/share/keyrelay/demo.mid"
