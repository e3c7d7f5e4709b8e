#!/usr/bin/env bash
# smfkit_user.sh BUILD SOURCE: installs BUILD into a fresh prefix, compiles each installed
# header alone, and builds and runs SOURCE against the installed smfkit with nothing but what
# pkg-config names ($CXX and $CXXFLAGS taken as a user's build takes them).
set -euo pipefail
build=$1 source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"${CMAKE:-cmake}" --install "$build" --prefix "$tmp/prefix" >/dev/null
pc=$(find "$tmp/prefix" -name smfkit.pc)
export PKG_CONFIG_PATH=${pc%/*}
cflags=$(pkg-config --cflags smfkit)
# Every installed header compiles on its own.
for h in "$tmp"/prefix/include/smfkit/*.h; do
  # shellcheck disable=SC2086  # the flags are lists of words
  echo "#include <smfkit/${h##*/}>" | "${CXX:-c++}" -std=c++20 -Wall -Wextra -Werror \
    ${CXXFLAGS-} $cflags -fsyntax-only -x c++ -
done
# shellcheck disable=SC2046,SC2086
"${CXX:-c++}" -std=c++20 -Wall -Wextra -Werror ${CXXFLAGS-} -o "$tmp/user" "$source" \
  $(pkg-config --cflags --libs smfkit)
got=$("$tmp/user" "$tmp/song.mid")
want="read 2 notes on channel 10 (c4, d4), program Dr1, tempo 600000"
if [ "$got" != "$want" ]; then
  printf 'the user program printed\n  %s\ninstead of\n  %s\n' "$got" "$want" >&2
  exit 1
fi
