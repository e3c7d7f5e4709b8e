#!/usr/bin/env bash
# deb.sh BUILD: makes the Debian package of BUILD with cpack in a fresh folder and checks that
# it declares the libraries its binaries need and holds everything an install puts in place.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "deb: $*" >&2; exit 1; }

"${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -G DEB -B "$tmp" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log" >&2; fail "cpack failed"; }
deb=$(ls "$tmp"/*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libsdl2 libpng16 librtmidi libjack; do
  [[ $depends == *"$lib"* ]] || fail "Depends names no $lib: $depends"
done
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"

files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in bin/keyrelay bin/smfdump bin/smfremap share/man/man1/keyrelay.1 \
    share/man/man1/smfdump.1 share/man/man1/smfremap.1 include/smfkit/smfkit.h \
    lib/libsmfkit.a lib/pkgconfig/smfkit.pc; do
  grep -qx "\./usr/$f" <<<"$files" || fail "no /usr/$f in the package"
done
# The package's smfkit.pc points at where dpkg puts the files, not at cpack's staging folder.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/pkgconfig/smfkit.pc | grep -qx 'prefix=/usr' ||
  fail "smfkit.pc has another prefix than /usr"
